// Runs a script on the simulated board inside the test process, and the one
// fixture through which every test meets the module.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "ports/sim/fresh_bench.h"
#include "ports/sim/machine.h"
#include "ports/sim/script.h"

struct SimRun {
    int status = -1;
    std::string error;   // script parse error
    std::string out[2];   // what each port sent
    std::vector<sim::Time> times[2];   // when each byte had left
    sim::Time start = 0;   // virtual time the run began
};

inline SimRun run_script(const std::string &text)
{
    SimRun r;
    sim::Script script;
    if (!sim::parse_script("test", text, script, r.error))
        return r;
    sim::Machine &m = sim::machine();
    sim::ScriptRunner runner(m, script, nullptr);
    r.start = m.now();
    r.status = m.run(runner);
    for (int p = 0; p < 2; p++) {
        r.out[p] = runner.output(p);
        r.times[p] = runner.output_times(p);
    }
    return r;
}

// Virtual time, relative to the run's start, at which the byte ending the
// first occurrence of `text` on port 0 at or after `from` left the module.
inline double ms_at(const SimRun &r, const std::string &text, size_t from = 0)
{
    size_t at = r.out[0].find(text, from);
    if (at == std::string::npos)
        return -1;
    return (double)(r.times[0][at + text.size() - 1] - r.start) / 1e6;
}

// The firmware's RAM as the program loaded it, taken before the first test
// runs, whatever order the tests run in; and the interrupt mode the process
// was started in (VOXA_SIM_STRICT_IRQ), which a test may change for itself.
inline bool strictIrqAtStart = false;
struct PowerOnRam : ::testing::Environment {
    void SetUp() override
    {
        sim::fw_ram_snapshot();
        strictIrqAtStart = sim::machine().strict_irq();
    }
};
inline ::testing::Environment *const powerOnRam =
    ::testing::AddGlobalTestEnvironment(new PowerOnRam);

// Every test that meets the firmware or the board starts here, on a fresh
// bench (sim::fresh_bench, in the interrupt mode the process started in; a
// test may give the EEPROM contents with givenEeprom). A run
// (run_script) starts the firmware from power-on; a test that calls firmware
// functions directly boots it to its first prompt first (boot), or works on
// the power-on RAM as it is (the graphics kit alone).
class FreshModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        freshBench();
    }
    void TearDown() override
    {
        freshBench();
    }

    static void freshBench()
    {
        sim::fresh_bench(sim::machine(), strictIrqAtStart);
    }

    // The EEPROM holds `bytes` from address 0 and is blank past them, as a
    // chip written by an earlier life of the module would. (The chip takes
    // them from a file it then writes through; the file goes at once.)
    static void givenEeprom(const std::vector<uint8_t> &bytes)
    {
        std::vector<uint8_t> chip(sim::EepromChip::SIZE, 0xFF);
        ASSERT_LE(bytes.size(), chip.size());
        std::copy(bytes.begin(), bytes.end(), chip.begin());
        std::string path = (std::filesystem::temp_directory_path() /
                            ("voxa-unit-eeprom-" + std::to_string(getpid())))
                               .string();
        {
            std::ofstream f(path, std::ios::binary);
            f.write(reinterpret_cast<const char *>(chip.data()), (std::streamsize)chip.size());
            ASSERT_TRUE(f.good()) << "cannot write " << path;
        }
        std::string err = sim::machine().eeprom.use_file(path);
        std::remove(path.c_str());
        ASSERT_EQ(err, "");
    }

    // Runs the firmware from power-on to its first prompt and leaves it idle
    // there, as a host finds it; direct calls then act on a started module.
    static void boot()
    {
        SimRun r = run_script("expect \">\\r\"\n");
        ASSERT_EQ(r.status, 0) << r.error << r.out[0];
    }
};
