// The telnet side of a TCP port that host software drives as a remote serial
// port (RFC 2217's COM-PORT-OPTION over telnet, RFC 854/855): option
// negotiation, the data stream with its IAC bytes, and the port settings
// the client asks for, each answered with the setting that holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

class ComPortTelnet {
public:
    // A new client: no options agreed, the settings as the line has them
    // (`rate`: the host side's rate until the client sets one).
    void reset(uint32_t rate);

    // Takes `n` bytes from the client: the data bytes for the module go to
    // `data` (at most n; returns how many), what we answer to `reply`.
    size_t take(const uint8_t *in, size_t n, uint8_t *data, std::string &reply);
    // A byte from the module as the client must get it (IAC doubled).
    static void put(uint8_t b, std::string &out);

    uint32_t rate() const
    {
        return rate_;
    }
    // The client asked for XON/XOFF: the module's XOFF stops what it sends.
    bool xon_xoff() const
    {
        return xon_xoff_;
    }
    // The client asked us to hold the module's output (FLOWCONTROL-SUSPEND).
    bool suspended() const
    {
        return suspended_;
    }
    // A break the client set since the last call.
    bool take_break()
    {
        bool b = break_started_;
        break_started_ = false;
        return b;
    }
    // The client asked for what the module sent and it has not taken yet
    // to be thrown away (PURGE-DATA).
    bool take_purge_output()
    {
        bool p = purge_output_;
        purge_output_ = false;
        return p;
    }

    static constexpr uint8_t IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250,
                             SE = 240;
    static constexpr uint8_t OPT_BINARY = 0, OPT_SGA = 3, OPT_COM_PORT = 44;
    // COM-PORT-OPTION commands from the client; the answer is the command
    // plus 100.
    enum Command : uint8_t {
        SIGNATURE = 0,
        SET_BAUDRATE = 1,
        SET_DATASIZE = 2,
        SET_PARITY = 3,
        SET_STOPSIZE = 4,
        SET_CONTROL = 5,
        FLOWCONTROL_SUSPEND = 8,
        FLOWCONTROL_RESUME = 9,
        SET_LINESTATE_MASK = 10,
        SET_MODEMSTATE_MASK = 11,
        PURGE_DATA = 12,
    };
    static constexpr size_t MAX_SUBOPTION = 64;

private:
    void negotiate(uint8_t verb, uint8_t option, std::string &reply);
    void suboption(std::string &reply);
    void com_port(uint8_t command, const uint8_t *v, size_t n, std::string &reply);
    uint8_t control(uint8_t value);
    static void answer(uint8_t command, const uint8_t *v, size_t n, std::string &reply);

    enum State { DATA, COMMAND, OPTION, SUB, SUB_IAC } state_ = DATA;
    uint8_t verb_ = 0;
    uint8_t sub_[MAX_SUBOPTION];
    size_t sub_len_ = 0;
    bool sub_overflow_ = false;
    bool ours_[256] = {};   // options we have agreed to use (WILL)
    bool theirs_[256] = {};   // options the client has agreed to use
    uint32_t rate_ = 0;
    bool xon_xoff_ = false;
    bool suspended_ = false;
    bool break_on_ = false;
    bool break_started_ = false;
    bool dtr_ = true, rts_ = true;
    bool purge_output_ = false;
};

}   // namespace sim
