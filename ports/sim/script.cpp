/*
 * Carries out script steps on one simulated machine: act_on_board() applies those that touch the
 * hardware, while ScriptRunner puts the host's bytes on the lines and passes what the ports send
 * to the cursor. The cursor is given the runner itself, so it can call back into it. Line settings
 * are only borrowed: the constructor saves them and the destructor puts them back.
 */
#include "ports/sim/script.h"

#include <cerrno>
#include <cstring>

#include "ports/sim/png_writer.h"

namespace sim {

static_assert(SCREEN_WIDTH == Lcd::XSIZE && SCREEN_HEIGHT == Lcd::YSIZE,
              "a script's touch points are checked against the panel's size");

// Returns 0 when the step is done, 1 when a screenshot fails or the step is not for the board, 2
// when a card step fails; error then holds the text.
int act_on_board(Machine &m, const Step &s, Time now, const char *who, std::string &error)
{
    switch (s.op) {
    case Step::SCREENSHOT:
        error = write_png(s.text,
                          s.raw ? m.lcd.pixels().data()
                                : m.lcd.glass(panel_signals(m.gpio, m.contrast)).data(),
                          Lcd::XSIZE, Lcd::YSIZE);
        if (!error.empty())
            return 1;
        m.trace.event(now, who, "screenshot %s", s.text.c_str());
        return 0;
    case Step::RESET:
        m.request_power_cycle();
        return 0;
    case Step::POWER_CUT:
        // Here ms carries a count of writes, not a time: with 10 begun so far, 3 cuts the power
        // during the 13th.
        m.writes.cut_after(s.ms);
        m.trace.event(now, who, "power fails after %llu more writes", (unsigned long long)s.ms);
        return 0;
    case Step::TOUCH:
    case Step::MOVE:
        m.finger = {true, s.x, s.y};
        m.trace.event(now, "touch", "%s %d %d", s.op == Step::TOUCH ? "down" : "move", s.x, s.y);
        return 0;
    case Step::RELEASE:
        m.finger.down = false;
        m.trace.event(now, "touch", "up");
        return 0;
    case Step::CARD_REMOVE:
    case Step::CARD_INSERT:
        error = s.op == Step::CARD_REMOVE ? m.card.remove()
                : s.text.empty() ? (m.card.reinsert() ? "" : "card insert: no card to put back")
                                 : insert_card(m.card, s.text);
        return error.empty() ? 0 : 2;
    case Step::BAUD:
        m.uart(s.port).set_host_baud((uint32_t)s.ms, now);
        return 0;
    case Step::BREAK:
        m.uart(s.port).line_break(now);
        m.trace.event(now, who, "break on port %d", s.port);
        return 0;
    case Step::LINE_NOISE:
    case Step::LINE_DROP:
        for (int p = 0; p < 2; p++) {
            Uart &u = m.uart(p);
            // set_faults() takes both rates and the seed together, so the present rates are read
            // first and only the one this step names is replaced.
            double noise = u.faults_in().bit_error_rate(), drop = u.faults_in().drop_rate();
            (s.op == Step::LINE_NOISE ? noise : drop) = s.rate;
            u.set_faults(noise, drop, u.fault_seed());
        }
        m.trace.event(now, who, "%s %g", s.op == Step::LINE_NOISE ? "line-noise" : "line-drop",
                      s.rate);
        return 0;
    default:
        error = "not a step that acts on the board";
        return 1;
    }
}

ScriptRunner::ScriptRunner(Machine &m, const Script &script, FILE *out)
    : m_(m), out_(out), cursor_(script, *this)
{
    for (int p = 0; p < 2; p++) {
        Uart &u = m_.uart(p);
        saved_[p] = {u.host_baud(), u.faults_in().bit_error_rate(), u.faults_in().drop_rate(),
                     u.fault_seed()};
    }
}

ScriptRunner::~ScriptRunner()
{
    for (int p = 0; p < 2; p++) {
        Uart &u = m_.uart(p);
        const LineSetting &k = saved_[p];
        u.set_host_baud(k.host_baud, m_.now());
        // A line whose fault settings still match the saved ones is left alone.
        if (u.faults_in().bit_error_rate() != k.noise || u.faults_in().drop_rate() != k.drop ||
            u.fault_seed() != k.seed)
            u.set_faults(k.noise, k.drop, k.seed);
    }
}

int ScriptRunner::send(int port, const std::string &bytes, std::string &)
{
    m_.uart(port).line_send(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                            m_.now());
    return 0;
}

void ScriptRunner::finished(int status)
{
    if (out_)
        fflush(out_);
    m_.request_stop(status);
}

void ScriptRunner::port_output(int port, uint8_t byte)
{
    // Both are appended together, so a byte and its virtual time share an index.
    all_[port] += (char)byte;
    times_[port].push_back(m_.now());
    if (port == 0 && out_) {
        fputc(byte, out_);
        // The added line feed goes only to the echo; all_ and the cursor get the bytes as sent.
        if (crlf_ && byte == '\r')
            fputc('\n', out_);
    }
    cursor_.heard(port, byte);
}

}   // namespace sim
