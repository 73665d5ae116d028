// How fast the simulated board runs: virtual seconds per wall second for an
// idle module, and the wall time of a whole voxa-sim process from start to
// the module's first prompt.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ports/sim/machine.h"
#include "ports/sim/script.h"

// Times the simulator in two ways: by running a parsed script on the in-process machine, and by
// spawning the voxa-sim program on a temporary script file. The first parses its script once and
// gives each iteration a new runner on the same machine; the second starts a new process each
// iteration.
extern char **environ;

namespace {

// Sets both the script's wait and the rate counter, so 10 iterations in 4 wall seconds report 20 *
// 10 / 4 = 50.
constexpr int IDLE_SECONDS = 20;

void BM_IdleModule(benchmark::State &state)
{
    sim::Script script;
    std::string error;
    std::string text = "expect \">\\r\"\nwait " + std::to_string(IDLE_SECONDS * 1000) + "\n";
    if (!sim::parse_script("idle", text, script, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    sim::Machine &m = sim::machine();
    for (auto _ : state) {
        sim::ScriptRunner runner(m, script, nullptr);
        if (m.run(runner) != 0)
            state.SkipWithError("idle run failed");
    }
    // Rate counters divide by wall time: virtual seconds per wall second.
    state.counters["virtual_s_per_wall_s"] = benchmark::Counter(
        (double)IDLE_SECONDS * (double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleModule)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProcessToFirstPrompt(benchmark::State &state)
{
    // Must be a writable array: mkstemp puts the real name in place of the Xs, and argv and unlink
    // use it later.
    char script[] = "/tmp/voxa-bench-XXXXXX";
    int fd = mkstemp(script);
    if (fd < 0) {
        state.SkipWithError("mkstemp failed");
        return;
    }
    const char text[] = "expect \">\\r\"\n";
    // Leaves out the terminating NUL: 13 of the array's 14 bytes are written.
    if (write(fd, text, sizeof text - 1) != (ssize_t)(sizeof text - 1))
        state.SkipWithError("cannot write the script");
    close(fd);
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        char *argv[] = {const_cast<char *>(VOXA_SIM_PATH), const_cast<char *>("--script"), script,
                        nullptr};
        pid_t pid;
        if (posix_spawn(&pid, VOXA_SIM_PATH, &fa, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start voxa-sim");
            break;
        }
        int status = 0;
        // Keeps the child's whole run inside the timed iteration and reaps it.
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&fa);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("voxa-sim did not reach the prompt");
    }
    unlink(script);
}
// The parent's CPU time leaves out the child's work, so wall time is measured.
BENCHMARK(BM_ProcessToFirstPrompt)->Unit(benchmark::kMillisecond)->UseRealTime();

}   // namespace

BENCHMARK_MAIN();
