/*
 * Writes the simulator's events to a text file, one line each. An event goes out only while a file
 * is open and writing isn't paused. Every write or flush ends in check(), which on a failure keeps
 * the message and closes the file, so later events are dropped until open() is called again.
 */
#include "ports/sim/trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace sim {

Trace::~Trace()
{
    if (file_)
        fclose(file_);
}

void Trace::close()
{
    if (file_) {
        flush();
        // On a write error flush() has closed the file already through check(), so the pointer is
        // tested again.
        if (file_)
            fclose(file_);
    }
    file_ = nullptr;
}

std::string Trace::open(const std::string &path)
{
    close();
    file_ = fopen(path.c_str(), "w");
    if (!file_)
        return "cannot write trace file " + path + ": " + strerror(errno);
    path_ = path;
    return {};
}

void Trace::set_line_buffered(bool on)
{
    line_buffered_ = on;
}

void Trace::check()
{
    if (!ferror(file_))
        return;
    // The first failure stays until take_error() collects it; a later one doesn't replace it.
    if (error_.empty())
        error_ = "cannot write trace file " + path_ + ": " + strerror(errno ? errno : EIO);
    fclose(file_);
    file_ = nullptr;
}

std::string Trace::take_error()
{
    std::string e;
    e.swap(error_);
    return e;
}

void Trace::event(uint64_t time_ns, const char *device, const char *format, ...)
{
    if (!file_ || paused_)
        return;
    // The time is cut, not rounded, to microseconds: 1234567 ns prints as 1.234.
    fprintf(file_, "%llu.%03llu %s%s ", (unsigned long long)(time_ns / 1000000),
            (unsigned long long)(time_ns / 1000 % 1000), prefix_.c_str(), device);
    va_list ap;
    va_start(ap, format);
    vfprintf(file_, format, ap);
    va_end(ap);
    fputc('\n', file_);
    if (line_buffered_)
        fflush(file_);
    check();
}

void Trace::flush()
{
    if (!file_)
        return;
    fflush(file_);
    check();
}

std::string describe_byte(uint8_t b)
{
    char buf[16];
    switch (b) {
    case '\r':
        snprintf(buf, sizeof buf, "0x0d '\\r'");
        break;
    case '\n':
        snprintf(buf, sizeof buf, "0x0a '\\n'");
        break;
    case '\t':
        snprintf(buf, sizeof buf, "0x09 '\\t'");
        break;
    default:
        if (b >= 0x20 && b < 0x7F)
            snprintf(buf, sizeof buf, "0x%02x '%c'", b, b);
        else
            snprintf(buf, sizeof buf, "0x%02x", b);
    }
    return buf;
}

}   // namespace sim
