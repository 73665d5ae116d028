// Standard input and output as a serial line: a person at a terminal, or a
// pipe.
#include "ports/sim/connection.h"
#include "ports/sim/tty.h"

#include <string>

namespace sim {

namespace {

class StdioConnection : public Connection {
public:
    StdioConnection()
    {
        in_open_ = true;
        tty_ = stdin_raw();
        // The module ends its lines with a bare CR; on a terminal show each
        // on a line of its own.
        crlf_ = isatty(STDOUT_FILENO);
        // The module does not echo, so a person typing at a terminal sees
        // what they type only if we show it, as a terminal's local echo does.
        echo_ = tty_ && crlf_;
    }
    ssize_t read_some(uint8_t *buf, size_t n) override
    {
        ssize_t r = ::read(STDIN_FILENO, buf, n);
        for (ssize_t i = 0; echo_ && i < r; i++) {
            if (buf[i] == '\r')
                out_ += "\r\n";
            else if (buf[i] == 0x08 || buf[i] == 0x7F)
                out_ += "\b \b";
            else if (buf[i] >= 0x20)
                out_.push_back((char)buf[i]);
        }
        // The Backspace key sends DEL on most terminals; the module's line
        // editing knows BS.
        for (ssize_t i = 0; tty_ && i < r; i++)
            if (buf[i] == 0x7F)
                buf[i] = 0x08;
        if (echo_ && r > 0)
            flush();
        return r;
    }
    ~StdioConnection() override
    {
        flush();
        restore_tty();
    }
    bool at_terminal() const override
    {
        return tty_;
    }
    bool waits_for_prompt() const override
    {
        return !tty_;
    }
    int read_fd() const override
    {
        return in_open_ ? STDIN_FILENO : -1;
    }
    void write_byte(uint8_t b) override
    {
        out_.push_back((char)b);
        if (crlf_ && b == '\r')
            out_.push_back('\n');
    }
    void flush() override
    {
        size_t off = 0;
        while (off < out_.size()) {
            ssize_t w = ::write(STDOUT_FILENO, out_.data() + off, out_.size() - off);
            if (w <= 0)
                break;
            off += (size_t)w;
        }
        out_.clear();
    }
    void on_eof() override
    {
        in_open_ = false;
    }
    bool finished() const override
    {
        return !in_open_;
    }

private:
    bool in_open_;
    bool tty_ = false;   // standard input is a terminal in raw mode
    bool crlf_ = false;
    bool echo_ = false;
    std::string out_;
};

}   // namespace

std::unique_ptr<Connection> stdio_connection()
{
    return std::make_unique<StdioConnection>();
}

}   // namespace sim
