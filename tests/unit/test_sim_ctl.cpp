// voxa-ctl, the control socket's command-line client, as a person runs it
// from a directory of their own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "live_pty_sim.h"
#include "test_files.h"

using namespace testfiles;

namespace {

std::string voxa_ctl()
{
    return (fs::path(voxa_sim()).parent_path() / "voxa-ctl").string();
}

// Runs voxa-ctl in `cwd` with `args`; its exit status.
int run_ctl(const std::string &cwd, const std::string &args)
{
    std::string cmd = "cd '" + cwd + "' && '" + voxa_ctl() + "' " + args + " >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file a step names lands beside the caller, not where voxa-sim runs.
TEST(VoxaCtl, PathsAreTheCallersAndABareCallIsAUsageError)
{
    TempDir dir;
    fs::create_directory(dir.file("mine"));
    std::string sock = dir.file("ctl");
    LiveModeSim sim(dir.file("sim.log"), "tcp:0", {"--control", sock});
    ASSERT_FALSE(sim.where.empty()) << read_file(sim.log);
    EXPECT_EQ(run_ctl(dir.file("mine"), "'" + sock + "' screenshot shot.png"), 0)
        << read_file(sim.log);
    EXPECT_TRUE(fs::exists(dir.file("mine/shot.png")));
    struct Case {
        std::string args;
        int status;
    } cases[] = {
        {"", 2},
        {"'" + sock + "'", 2},   // a socket and no step
        {"--help", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(run_ctl(dir.path, c.args), c.status) << "voxa-ctl " << c.args;
}

}   // namespace
