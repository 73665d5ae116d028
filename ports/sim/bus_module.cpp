#include "ports/sim/bus_module.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "firmware/board/board.h"
#include "ports/sim/bus_proto.h"
#include "ports/sim/machine.h"

namespace sim {

namespace busproto {

bool write_all(int fd, const void *data, size_t n)
{
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= (size_t)w;
    }
    return true;
}

bool read_all(int fd, void *data, size_t n)
{
    char *p = static_cast<char *>(data);
    while (n > 0) {
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= (size_t)r;
    }
    return true;
}

}   // namespace busproto

namespace {

// Offsets in the settings block that addressed mode lives in.
constexpr size_t MARKER_LO = 0, MARKER_HI = 1;
constexpr size_t RS485_MODE = 60, RS485_SOF = 61, RS485_ADR = 62, MAIN_PORT = 67;
constexpr size_t BLOCK = 132;

// The settings block as the file holds it; empty for a missing file.
std::vector<uint8_t> stored_block(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> b(BLOCK);
    if (!f || !f.read(reinterpret_cast<char *>(b.data()), (std::streamsize)BLOCK))
        return {};
    return b;
}

bool block_valid(const std::vector<uint8_t> &b)
{
    return b.size() == BLOCK && b[MARKER_LO] == 0x55 && b[MARKER_HI] == 0x12;
}

bool holds_address(const std::vector<uint8_t> &b, uint8_t sof, uint8_t adr)
{
    return block_valid(b) && b[RS485_MODE] == 'Z' && b[RS485_SOF] == sof && b[RS485_ADR] == adr &&
           b[MAIN_PORT] == 1;
}

// The set-up session on port 0: what a technician types before the module
// goes onto the bus. *ees stores the module's defaults as a valid block (a
// blank chip only has them in RAM); *eew then puts in the three fields of
// addressed mode and makes port 1 the host port.
std::string setup_script(bool save_defaults, uint8_t sof, uint8_t adr)
{
    std::string s = "expect \">\\r\" 10000\n";
    if (save_defaults)
        s += "send \"*ees\\r\"\nexpect \">\\r\" 5000\n";
    const std::pair<size_t, uint8_t> fields[] = {
        {RS485_SOF, sof}, {RS485_ADR, adr}, {MAIN_PORT, 1}, {RS485_MODE, 'Z'}};
    for (auto [at, value] : fields) {
        char line[96];
        snprintf(line, sizeof line, "send \"*eew %zx %x\\r\"\nexpect \"%02zX = %02X\\r\" 1000\n",
                 at, value, at, value);
        s += line;
    }
    return s;
}

// The set-up session runs in a child of this process: it boots a copy of the
// module, which leaves this one at power-on with its clock at zero.
std::string run_setup(Machine &m, const std::string &path, const std::string &text)
{
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return std::string("cannot start the set-up: ") + strerror(errno);
    if (pid == 0) {
        m.trace.set_paused(true);
        int status = 2;
        std::string e = m.eeprom.use_file(path);
        Script script;
        if (e.empty() && parse_script("set-up", text, script, e)) {
            ScriptRunner runner(m, script, nullptr);
            status = m.run(runner);
        } else {
            fprintf(stderr, "voxa-sim: %s\n", e.c_str());
        }
        _exit(status);
    }
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        return "setting the address through port 0 failed";
    return {};
}

}   // namespace

std::string prepare_module_eeprom(Machine &m, int index, const std::string &path,
                                  const BusOptions &opt, std::string &what)
{
    what.clear();
    bool addressed = (size_t)index <= opt.addresses.size();
    std::string file = path;
    std::string tmpdir;
    if (file.empty() && addressed) {
        // The set-up writes the chip through a file; this one lasts as long
        // as the module's process holds it open.
        char dir[] = "/tmp/voxa-sim-bus-XXXXXX";
        if (!mkdtemp(dir))
            return std::string("cannot make a folder for the EEPROM: ") + strerror(errno);
        tmpdir = dir;
        file = tmpdir + "/eeprom.bin";
    }
    std::string e;
    if (addressed) {
        uint8_t adr = opt.addresses[(size_t)index - 1];
        std::vector<uint8_t> b = stored_block(file);
        if (!holds_address(b, opt.sof, adr)) {
            if (block_valid(b) && (b[MAIN_PORT] == 1 || b[RS485_MODE] == 'Z')) {
                e = file + " holds settings that make port 1 the host port with another address; "
                           "give the address it holds or remove the file";
            } else {
                e = run_setup(m, file, setup_script(!block_valid(b), opt.sof, adr));
                char buf[96];
                snprintf(buf, sizeof buf, "set up: RS-485 address %02X, start of frame 0x%02x", adr,
                         opt.sof);
                what = buf;
            }
        }
    }
    if (e.empty() && !file.empty())
        e = m.eeprom.use_file(file);
    if (!tmpdir.empty()) {
        unlink(file.c_str());
        rmdir(tmpdir.c_str());
    }
    return e;
}

namespace {

// The module's side of the bus: a front-end that asks the bus at every
// pace() and reports what port 1 drove.
class ModuleSide : public Frontend {
public:
    ModuleSide(Machine &m, int fd) : m_(m), fd_(fd) {}

    Time next_event() const override
    {
        return NEVER;
    }
    void advance(Time now) override
    {
        note_driver(now);
    }
    Time pace(Time target) override;
    void port_output(int port, uint8_t byte) override;

    // The run is over: the last report.
    void finish(int status)
    {
        busproto::Report r;
        r.kind = busproto::FINAL;
        r.status = status;
        r.now = m_.now();
        r.target = NEVER;
        r.frames = (uint32_t)frames_.size();
        busproto::write_all(fd_, &r, sizeof r);
        busproto::write_all(fd_, frames_.data(), frames_.size() * sizeof(Frame));
    }

private:
    bool driver_at(Time t) const
    {
        bool on = base_;
        for (const DriverEdge &e : edges_)
            if (e.t <= t)
                on = e.on;
        return on;
    }
    // The enable was on at some time in [from, to).
    bool driver_during(Time from, Time to) const
    {
        if (driver_at(from))
            return true;
        for (const DriverEdge &e : edges_)
            if (e.on && e.t >= from && e.t < to)
                return true;
        return false;
    }
    void note_driver(Time now)
    {
        bool on = m_.gpio.get(OUT_RS485_DRIVER) != 0;
        if (on == driver_)
            return;
        driver_ = on;
        if (on)
            since_ = now;
        edges_.push_back({now, on});
        // A character lasts at most 10 bit times at 1 baud; far older
        // edges tell nothing more.
        while (edges_.size() > 64) {
            base_ = edges_.front().on;
            edges_.erase(edges_.begin());
        }
    }

    Machine &m_;
    int fd_;
    bool driver_ = false;
    bool base_ = false;   // the enable before the first edge kept
    Time since_ = 0;
    std::vector<DriverEdge> edges_;
    std::vector<Frame> frames_;   // driven since the last report
    std::vector<busproto::Char> chars_;
};

Time ModuleSide::pace(Time target)
{
    Time now = m_.now();
    note_driver(now);
    // The port's far end is the bus, which speaks to the receiver at its
    // own rate: the port's inner wires follow the programmed one.
    if (m_.uart1.host_baud() != m_.uart1.baud())
        m_.uart1.set_host_baud(m_.uart1.baud(), now);
    busproto::Report r;
    r.now = now;
    r.target = target;
    r.baud = m_.uart1.baud();
    r.driver_on = driver_;
    r.in_flight = !m_.uart1.tx_empty();
    r.driver_since = since_;
    r.frames = (uint32_t)frames_.size();
    busproto::Grant g;
    if (!busproto::write_all(fd_, &r, sizeof r) ||
        !busproto::write_all(fd_, frames_.data(), frames_.size() * sizeof(Frame)) ||
        !busproto::read_all(fd_, &g, sizeof g)) {
        // The bus has gone: nothing more will ever reach this module.
        _exit(3);
    }
    frames_.clear();
    chars_.resize(g.chars);
    if (g.chars && !busproto::read_all(fd_, chars_.data(), g.chars * sizeof(busproto::Char)))
        _exit(3);
    // Each character arrives whole at its time, as the bus decoded it at this
    // receiver's rate; the transceiver's receiver is off while its driver
    // is on, so what passed meanwhile is not heard.
    Time bt = bit_edge(m_.uart1.baud(), CHAR_SLOTS);
    for (const busproto::Char &c : chars_)
        if (!driver_during(c.start, c.at))
            m_.uart1.line_send(&c.byte, 1, c.at > bt ? c.at - bt : 0);
    if (g.command == busproto::STOP)
        m_.request_stop(g.status);
    else if (g.command == busproto::POWER_CYCLE)
        m_.request_power_cycle();
    return g.until > now ? g.until : now;
}

void ModuleSide::port_output(int port, uint8_t byte)
{
    // Port 0 has nothing connected on the bus; the trace shows what it sent.
    if (port != 1)
        return;
    uint32_t baud = m_.uart1.baud();
    Time end = m_.now();
    Time len = bit_edge(baud, CHAR_SLOTS);
    Frame f = Frame::character(byte, end > len ? end - len : 0, baud);
    std::vector<DriverEdge> after;
    for (const DriverEdge &e : edges_)
        if (e.t > f.start)
            after.push_back(e);
    for (const Frame &part : gate_frame(f, driver_at(f.start), after))
        frames_.push_back(part);
}

}   // namespace

void run_module_process(Machine &m, int index, int fd)
{
    // Ctrl-C is for the bus, which stops every module in turn.
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    (void)index;
    ModuleSide side(m, fd);
    int status = m.run(side);
    side.finish(status);
    m.trace.flush();
    fflush(nullptr);
    _exit(status);
}

}   // namespace sim
