#include "ports/sim/com_port_telnet.h"

#include "ports/sim/script_lang.h"

#include <cstring>

namespace sim {

namespace {

// The line's framing: eight data bits, no parity, one stop bit. A client
// asking for another is answered with these (it then knows it did not get
// its own).
constexpr uint8_t DATASIZE = 8, PARITY_NONE = 1, STOPSIZE_ONE = 1;
// SET-CONTROL values.
enum : uint8_t {
    FLOW_REQUEST = 0,
    FLOW_NONE = 1,
    FLOW_XON_XOFF = 2,
    FLOW_HARDWARE = 3,
    BREAK_REQUEST = 4,   // then on, off; the same for DTR and RTS
    DTR_REQUEST = 7,
    RTS_REQUEST = 10,
    INBOUND_REQUEST = 13,
    INBOUND_NONE = 14,
    INBOUND_LAST = 19,
};
// PURGE-DATA values: what the access server has received from the port
// (sent to the client), what it has to send to the port, both.
constexpr uint8_t PURGE_RECEIVED = 1, PURGE_TO_PORT = 2, PURGE_BOTH = 3;

const char *const SIGNATURE_TEXT = "voxa-sim serial port";

}   // namespace

void ComPortTelnet::reset(uint32_t rate)
{
    *this = ComPortTelnet();
    rate_ = rate;
}

void ComPortTelnet::put(uint8_t b, std::string &out)
{
    out.push_back((char)b);
    if (b == IAC)
        out.push_back((char)IAC);
}

size_t ComPortTelnet::take(const uint8_t *in, size_t n, uint8_t *data, std::string &reply)
{
    size_t out = 0;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = in[i];
        switch (state_) {
        case DATA:
            if (b == IAC)
                state_ = COMMAND;
            else
                data[out++] = b;
            break;
        case COMMAND:
            state_ = DATA;
            if (b == IAC) {
                data[out++] = b;   // a data byte 255
            } else if (b == SB) {
                sub_len_ = 0;
                sub_overflow_ = false;
                state_ = SUB;
            } else if (b >= WILL) {
                verb_ = b;
                state_ = OPTION;
            }
            // NOP, GA and the other one-byte commands mean nothing here.
            break;
        case OPTION:
            negotiate(verb_, b, reply);
            state_ = DATA;
            break;
        case SUB:
            if (b == IAC)
                state_ = SUB_IAC;
            else if (sub_len_ < MAX_SUBOPTION)
                sub_[sub_len_++] = b;
            else
                sub_overflow_ = true;
            break;
        case SUB_IAC:
            if (b == IAC) {
                state_ = SUB;
                if (sub_len_ < MAX_SUBOPTION)
                    sub_[sub_len_++] = b;
                else
                    sub_overflow_ = true;
            } else {
                // SE ends it (anything else is a malformed end, taken as one).
                state_ = DATA;
                if (!sub_overflow_)
                    suboption(reply);
            }
            break;
        }
    }
    return out;
}

// Binary transmission and suppress-go-ahead both ways, and the com port
// option from the client; everything else is refused. Only a change of
// state is answered (and a request refused), so that two ends never answer
// each other for ever.
void ComPortTelnet::negotiate(uint8_t verb, uint8_t option, std::string &reply)
{
    bool wanted = option == OPT_BINARY || option == OPT_SGA || option == OPT_COM_PORT;
    // DO/DONT are about our side (answered WILL/WONT), WILL/WONT about the
    // client's (answered DO/DONT); the com port option is the client's.
    bool about_us = verb == DO || verb == DONT;
    bool asked = verb == DO || verb == WILL;
    bool *agreed = about_us ? &ours_[option] : &theirs_[option];
    bool on = asked && wanted && (option != OPT_COM_PORT || !about_us);
    if (on == *agreed && (on || !asked))
        return;
    *agreed = on;
    reply.push_back((char)IAC);
    reply.push_back((char)(about_us ? (on ? WILL : WONT) : (on ? DO : DONT)));
    reply.push_back((char)option);
}

void ComPortTelnet::suboption(std::string &reply)
{
    if (sub_len_ < 2 || sub_[0] != OPT_COM_PORT || !theirs_[OPT_COM_PORT])
        return;
    com_port(sub_[1], sub_ + 2, sub_len_ - 2, reply);
}

void ComPortTelnet::com_port(uint8_t command, const uint8_t *v, size_t n, std::string &reply)
{
    uint8_t value = n > 0 ? v[0] : 0;
    switch (command) {
    case SIGNATURE:
        // Asked for ours (a client's own is only noted).
        if (n == 0)
            answer(command, (const uint8_t *)SIGNATURE_TEXT, strlen(SIGNATURE_TEXT), reply);
        break;
    case SET_BAUDRATE: {
        if (n != 4)
            return;
        uint32_t want = (uint32_t)v[0] << 24 | (uint32_t)v[1] << 16 | (uint32_t)v[2] << 8 | v[3];
        if (want >= MIN_BAUD && want <= MAX_BAUD)
            rate_ = want;   // 0 asks for the rate that holds
        uint8_t now[4] = {(uint8_t)(rate_ >> 24), (uint8_t)(rate_ >> 16), (uint8_t)(rate_ >> 8),
                          (uint8_t)rate_};
        answer(command, now, 4, reply);
        break;
    }
    case SET_DATASIZE:
        answer(command, &DATASIZE, 1, reply);
        break;
    case SET_PARITY:
        answer(command, &PARITY_NONE, 1, reply);
        break;
    case SET_STOPSIZE:
        answer(command, &STOPSIZE_ONE, 1, reply);
        break;
    case SET_CONTROL: {
        uint8_t now = control(value);
        answer(command, &now, 1, reply);
        break;
    }
    case FLOWCONTROL_SUSPEND:
    case FLOWCONTROL_RESUME:
        suspended_ = command == FLOWCONTROL_SUSPEND;
        break;
    case SET_LINESTATE_MASK:
    case SET_MODEMSTATE_MASK:
        // Nothing changes on this line that would be reported.
        answer(command, &value, 1, reply);
        break;
    case PURGE_DATA:
        if (value < PURGE_RECEIVED || value > PURGE_BOTH)
            return;
        // What the client sent is on the wire already (the line driver
        // holds two bytes); what the module sent and is queued for the
        // client goes.
        if (value != PURGE_TO_PORT)
            purge_output_ = true;
        answer(command, &value, 1, reply);
        break;
    default:
        break;
    }
}

// Sets what SET-CONTROL asks for, where the line has it; returns the state
// that holds, as the answer reports it.
uint8_t ComPortTelnet::control(uint8_t value)
{
    // The break, DTR and RTS each come as a request for the state, on, off.
    struct Signal {
        uint8_t request;
        bool &on;
    } signals[] = {{BREAK_REQUEST, break_on_}, {DTR_REQUEST, dtr_}, {RTS_REQUEST, rts_}};
    for (Signal &k : signals) {
        if (value < k.request || value > k.request + 2)
            continue;
        if (value == k.request)
            return (uint8_t)(k.on ? k.request + 1 : k.request + 2);
        bool was = k.on;
        k.on = value == k.request + 1;
        break_started_ = break_started_ || (k.request == BREAK_REQUEST && k.on && !was);
        return value;
    }
    switch (value) {
    case FLOW_NONE:
    case FLOW_XON_XOFF:
        xon_xoff_ = value == FLOW_XON_XOFF;
        return value;
    case FLOW_REQUEST:
    case FLOW_HARDWARE:   // no RTS/CTS on the module's host port
        return xon_xoff_ ? FLOW_XON_XOFF : FLOW_NONE;
    default:
        // Inbound flow control (the module's own stopping of the client)
        // is the module's XOFF in the data; nothing else is offered.
        return value >= INBOUND_REQUEST && value <= INBOUND_LAST ? (uint8_t)INBOUND_NONE : value;
    }
}

// IAC SB COM-PORT-OPTION <command + 100> <value> IAC SE, IAC in the value
// doubled.
void ComPortTelnet::answer(uint8_t command, const uint8_t *v, size_t n, std::string &reply)
{
    reply.push_back((char)IAC);
    reply.push_back((char)SB);
    reply.push_back((char)OPT_COM_PORT);
    reply.push_back((char)(command + 100));
    for (size_t i = 0; i < n; i++)
        put(v[i], reply);
    reply.push_back((char)IAC);
    reply.push_back((char)SE);
}

}   // namespace sim
