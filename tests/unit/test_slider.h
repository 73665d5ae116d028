// The fixture of the slider tests: the module booted with the slider card
// (tests/scenarios/slider_card.h), script steps, the reports of a run, and
// firmware calls made from inside a run, where the scan waits of a knob
// redraw can let virtual time pass.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/scenarios/slider_card.h"
#include "tests/unit/sim_run.h"

class SliderModule : public FreshModule {
protected:
    static void insertCard()
    {
        static const std::vector<uint8_t> card = slidercard::card();
        EXPECT_EQ(sim::machine().card.insert_image(card), "");
    }
    SimRun run(const std::string &steps)
    {
        insertCard();
        return run_script("expect \">\\r\" 20000\n" + steps);
    }
    static std::string send(const std::string &line, const std::string &answer = ">\\r")
    {
        return "send \"" + line + "\\r\"\nexpect \"" + answer + "\"\n";
    }
    // The values of the reports "l<n>:<v>\r", in the order they came.
    static std::vector<int> reports(const std::string &out, int n)
    {
        std::vector<int> v;
        std::string tag = "l" + std::to_string(n) + ":";
        for (size_t at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1))
            v.push_back(std::stoi(out.substr(at + tag.size())));
        return v;
    }

    // Runs the steps from power-on, then `body` in the idle module (from
    // inside its wait for something to do, as the main loop would call it),
    // with virtual time running under it. Returns the run's exit status.
    int direct(const std::string &steps, const std::function<void()> &body)
    {
        insertCard();
        sim::Script script;
        std::string err;
        const std::string marker = "\"VGG8048_PVLED\"\r>\r";
        if (!sim::parse_script("direct",
                               "expect \">\\r\" 20000\n" + steps +
                                   send("vers", "PVLED\\\"\\r>\\r") + "wait 120000\n",
                               script, err)) {
            ADD_FAILURE() << err;
            return -1;
        }
        sim::Machine &m = sim::machine();
        sim::ScriptRunner runner(m, script, nullptr);
        struct Front : sim::Frontend {
            sim::ScriptRunner &r;
            const std::function<void()> &body;
            const std::string &marker;
            bool ran = false;
            Front(sim::ScriptRunner &r_, const std::function<void()> &b, const std::string &mk)
                : r(r_), body(b), marker(mk)
            {}
            sim::Time next_event() const override
            {
                return r.next_event();
            }
            void advance(sim::Time now) override
            {
                r.advance(now);
                if (!ran && r.output(0).find(marker) != std::string::npos) {
                    ran = true;   // before the body: its own waits come back here
                    body();
                }
            }
            void port_output(int port, uint8_t byte) override
            {
                r.port_output(port, byte);
            }
        } front(runner, body, marker);
        int status = m.run(front);
        EXPECT_TRUE(front.ran) << runner.output(0);
        return status;
    }
};
