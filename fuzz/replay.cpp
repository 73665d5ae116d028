// A fuzz target without libFuzzer: runs the target on each input file
// given, and on every file of each folder given (in name order), then says
// how many it ran. A finding aborts as it does under libFuzzer, so a folder
// of seeds, regression inputs among them, replays as a plain test. Each
// input runs twice, from power-on and from the copy of the module at its
// first prompt, and both runs must end alike: the driver's counts, the
// clock and every byte each port sent.
//
//   fuzz-NAME-replay FILE|FOLDER...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// libFuzzer's own byte-level mutation, which the targets' mutators call
// while fuzzing. A replay never mutates: it is here only so that the targets
// link without libFuzzer.
extern "C" size_t LLVMFuzzerMutate(uint8_t *, size_t, size_t)
{
    fprintf(stderr, "fuzz replay: a mutation was asked for, which only libFuzzer does\n");
    abort();
}

namespace {

bool read_input(const std::filesystem::path &path, std::vector<uint8_t> &bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool same_run(const fuzz::RunRecord &a, const fuzz::RunRecord &b)
{
    return a.stats.lines_checked == b.stats.lines_checked && a.stats.resyncs == b.stats.resyncs &&
           a.stats.virtual_ms == b.stats.virtual_ms && a.end == b.end &&
           a.output[0] == b.output[0] && a.output[1] == b.output[1];
}

void describe(const char *how, const fuzz::RunRecord &r)
{
    fprintf(stderr, "  %s: %llu lines checked, %llu resyncs, ended at %llu ns, %zu + %zu bytes out\n",
            how, (unsigned long long)r.stats.lines_checked, (unsigned long long)r.stats.resyncs,
            (unsigned long long)r.end, r.output[0].size(), r.output[1].size());
}

}   // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s FILE|FOLDER...\n", argv[0]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int a = 1; a < argc; a++) {
        std::error_code ec;
        if (std::filesystem::is_directory(argv[a], ec)) {
            std::vector<std::filesystem::path> files;
            for (const auto &e : std::filesystem::directory_iterator(argv[a], ec))
                if (e.is_regular_file())
                    files.push_back(e.path());
            if (ec) {
                fprintf(stderr, "%s: cannot list %s: %s\n", argv[0], argv[a], ec.message().c_str());
                return 2;
            }
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else {
            inputs.emplace_back(argv[a]);
        }
    }
    if (inputs.empty()) {
        fprintf(stderr, "%s: no inputs in %s\n", argv[0], argv[1]);
        return 2;
    }
    size_t resumed = 0;
    for (const auto &path : inputs) {
        std::vector<uint8_t> bytes;
        if (!read_input(path, bytes)) {
            fprintf(stderr, "%s: cannot read %s\n", argv[0], path.c_str());
            return 2;
        }
        printf("%s (%zu bytes)\n", path.c_str(), bytes.size());
        fflush(stdout);
        fuzz::set_start(fuzz::Start::BOOT);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        const fuzz::RunRecord booted = fuzz::last_run();
        fuzz::set_start(fuzz::Start::SNAPSHOT);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        const fuzz::RunRecord &resumed_run = fuzz::last_run();
        if (!same_run(booted, resumed_run)) {
            fprintf(stderr, "%s: the run from the first prompt differs from the one from power-on\n",
                    path.c_str());
            describe("from power-on", booted);
            describe("from the first prompt", resumed_run);
            return 1;
        }
        resumed += resumed_run.resumed;
    }
    printf("%zu inputs replayed, no finding; %zu also from the copy at the first prompt, alike\n",
           inputs.size(), resumed);
    return 0;
}
