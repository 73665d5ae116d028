// Event trace of the simulated board: one line per event, virtual time in
// milliseconds with three decimals, the device, and what happened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

class Trace {
public:
    Trace() = default;
    ~Trace();
    Trace(const Trace &) = delete;
    Trace &operator=(const Trace &) = delete;

    // Opens FILE for writing; returns an error text, empty on success.
    std::string open(const std::string &path);
    // Ends the trace (the file is flushed and closed).
    void close();
    bool on() const
    {
        return file_ != nullptr;
    }
    // Paused: events are not written until it is resumed (the file stays).
    void set_paused(bool paused)
    {
        paused_ = paused;
    }
    // Put before each device name ("m2." for the second module on a bus).
    void set_prefix(const std::string &prefix)
    {
        prefix_ = prefix;
    }
    void event(uint64_t time_ns, const char *device, const char *format, ...)
        __attribute__((format(printf, 4, 5)));
    void flush();
    // Each line reaches the file as it is written (live mode, for tail -f).
    void set_line_buffered(bool on);
    // The first failure to write the file since the last call, or "". The
    // trace stops at it.
    std::string take_error();
    bool error_pending() const { return !error_.empty(); }

private:
    void check();

    FILE *file_ = nullptr;
    std::string path_;
    std::string error_;
    bool line_buffered_ = false;
    bool paused_ = false;
    std::string prefix_;
};

// "0x41 'A'" or "0x0d '\r'": a byte as the trace shows it.
std::string describe_byte(uint8_t b);

}   // namespace sim
