// voxa-arm-run: runs a scenario script against the firmware on the emulated
// board. voxa-arm starts the emulator with the module's ports on local
// sockets; the script's steps drive port 0 and 1, the event port (touch) and
// the emulator's monitor (screenshots, power cycles).
//
// The script's clock is the wall clock: waits are wall time, and an
// expect's time-out is stretched (--time-scale, --time-slack) because the
// emulated board runs at whatever speed the host gives it. The board's own
// clock (--clock, default work) counts the firmware's instructions at 8 ns
// each and passes idle time as real time, so a command takes the board the
// same time however busy the host is; --clock virtual (--icount) skips idle
// time too, which wall-time waits and fingers then no longer match.
//
// Exit status as voxa-sim's script mode: 0 the script ended, 1 an expect
// failed, 2 a bad command line or script, 3 the board stopped on a fault;
// 4 the emulator could not be started or went away, 5 the script needs a step
// the emulated board does not have (card insert and remove) or a voxa-sim
// option it cannot honour (the table in ports/sim/modes.cpp).
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "ports/sim/modes.h"
#include "ports/sim/step_cursor.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    std::string script;
    std::string voxa_arm;
    std::string elf;
    std::string trace;
    std::string eeprom;
    std::string card;
    std::string flash;
    std::string clock = "work";   // voxa-arm's --clock
    std::string temperature;   // the touch controller's die, degrees C
    // How the touch sensor is mounted, as voxa-sim's --touch-* options.
    std::string touch_offset, touch_scale, touch_mirror, touch_pressure;
    bool touch_swap = false;
    double time_scale = 3.0;
    uint64_t time_slack_ms = 3000;
};

// One connection attempt to a socket the emulator listens on.
int try_connect(const std::string &path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0)
        return fd;
    close(fd);
    return -1;
}

bool exited(pid_t child)
{
    siginfo_t si{};
    return waitid(P_PID, (id_t)child, &si, WEXITED | WNOHANG | WNOWAIT) == 0 && si.si_pid == child;
}

class Board {
public:
    ~Board()
    {
        stop();
    }

    bool start(const Options &o, const std::string &dir, std::string &error)
    {
        dir_ = dir;
        std::vector<std::string> args = {o.voxa_arm,
                                         "--port0",
                                         "unix:" + dir + "/port0",
                                         "--port1",
                                         "unix:" + dir + "/port1",
                                         "--events",
                                         "unix:" + dir + "/events",
                                         "--monitor",
                                         "unix:" + dir + "/monitor",
                                         "--eeprom",
                                         o.eeprom,
                                         "--clock",
                                         o.clock};
        if (!o.elf.empty()) {
            args.push_back("--elf");
            args.push_back(o.elf);
        }
        if (!o.card.empty()) {
            args.push_back("--card");
            args.push_back(o.card);
        }
        if (!o.flash.empty()) {
            args.push_back("--flash");
            args.push_back(o.flash);
        }
        pid_ = fork();
        if (pid_ < 0) {
            error = std::string("fork: ") + strerror(errno);
            return false;
        }
        if (pid_ == 0) {
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            fprintf(stderr, "voxa-arm-run: cannot run %s: %s\n", argv[0], strerror(errno));
            _exit(127);
        }
        // The emulator opens its sockets one after the other and waits on each
        // for its client, in an order of its own: try them all in turns.
        auto deadline = Clock::now() + std::chrono::seconds(20);
        const char *names[4] = {"port0", "port1", "events", "monitor"};
        int *fds[4] = {&port_[0], &port_[1], &events_, &monitor_};
        for (int left = 4; left > 0;) {
            for (int i = 0; i < 4; i++) {
                if (*fds[i] < 0 && (*fds[i] = try_connect(dir + "/" + names[i])) >= 0)
                    left--;
            }
            if (left == 0)
                break;
            if (exited(pid_)) {
                error = "voxa-arm stopped before the board started";
                return false;
            }
            if (Clock::now() > deadline) {
                error = "the emulator's sockets did not all appear";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string banner;
        if (!monitor_wait(banner, deadline)) {
            error = "the emulator's monitor did not answer";
            return false;
        }
        return true;
    }

    void stop()
    {
        for (int *fd : {&port_[0], &port_[1], &events_, &monitor_})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int st = 0;
            waitpid(pid_, &st, 0);
            pid_ = -1;
        }
    }

    // The bytes go out one per 10 bit times at the port's rate (the module
    // reports each rate it programs), as a UART would put them on the line:
    // the emulated one takes them as fast as they come.
    bool send(int port, const std::string &bytes)
    {
        auto byte_time = std::chrono::nanoseconds(10'000'000'000ull / baud_[port]);
        auto next = std::max(Clock::now(), line_free_[port]);
        for (char c : bytes) {
            while (Clock::now() < next) {
                if (!pump(0))
                    return false;
            }
            for (;;) {
                ssize_t n = ::send(port_[port], &c, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n == 1)
                    break;
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                    return false;
                if (!pump(1))   // keep reading while the module holds the line back
                    return false;
            }
            next = std::max(next + byte_time, Clock::now());
        }
        line_free_[port] = next;
        return true;
    }

    void event(const std::string &line)
    {
        ::send(events_, line.data(), line.size(), MSG_NOSIGNAL);
    }

    // One monitor command; waits for the next prompt.
    bool monitor(const std::string &cmd, std::string &reply)
    {
        std::string c = cmd + "\n";
        if (::send(monitor_, c.data(), c.size(), MSG_NOSIGNAL) != (ssize_t)c.size())
            return false;
        return monitor_wait(reply, Clock::now() + std::chrono::seconds(20));
    }

    // Reads what has arrived on any socket, waiting up to `ms`. Returns false
    // when the emulator has gone.
    bool pump(int ms)
    {
        pollfd p[3] = {{port_[0], POLLIN, 0}, {port_[1], POLLIN, 0}, {events_, POLLIN, 0}};
        int r = poll(p, 3, ms);
        if (r <= 0)
            return r == 0 || errno == EINTR;
        char buf[4096];
        for (int i = 0; i < 3; i++) {
            if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(p[i].fd, buf, sizeof buf);
            if (n <= 0)
                return false;
            if (i < 2)
                out[i].append(buf, (size_t)n);
            else
                event_bytes(buf, (size_t)n);
        }
        return true;
    }

    std::string out[2];   // everything each port sent
    FILE *trace = nullptr;
    bool faulted = false;
    std::string fault_line;
    unsigned power_ons = 0;   // "board power-on" events seen

    // Waits until the board has reported more than `seen` power-ons.
    bool wait_power_on(unsigned seen)
    {
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (power_ons <= seen) {
            if (Clock::now() > deadline || !pump(10))
                return false;
        }
        return true;
    }

private:
    void event_bytes(const char *b, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            if (b[i] != '\n') {
                ev_line_ += b[i];
                continue;
            }
            if (trace)
                fprintf(trace, "%s\n", ev_line_.c_str());
            unsigned p = 0;
            unsigned long baud = 0;
            size_t sp = ev_line_.find(' ');
            if (sp != std::string::npos &&
                sscanf(ev_line_.c_str() + sp, " port%u baud %lu", &p, &baud) == 2 && p < 2 && baud)
                baud_[p] = baud;
            if (ev_line_.find(" board power-on") != std::string::npos)
                power_ons++;
            if (ev_line_.find(" fault ") != std::string::npos) {
                faulted = true;
                fault_line = ev_line_;
            }
            ev_line_.clear();
        }
    }

    bool monitor_wait(std::string &reply, Clock::time_point deadline)
    {
        reply.clear();
        while (reply.find("(qemu) ") == std::string::npos) {
            pollfd p{monitor_, POLLIN, 0};
            if (Clock::now() > deadline)
                return false;
            if (poll(&p, 1, 50) > 0) {
                char buf[1024];
                ssize_t n = read(monitor_, buf, sizeof buf);
                if (n <= 0)
                    return false;
                reply.append(buf, (size_t)n);
            }
            pump(0);
        }
        return true;
    }

    std::string dir_;
    pid_t pid_ = -1;
    int port_[2] = {-1, -1};
    int events_ = -1, monitor_ = -1;
    std::string ev_line_;
    unsigned long baud_[2] = {115200, 115200};
    Clock::time_point line_free_[2];
};

// The steps this runner can take; the rest need the simulated board.
bool supported(sim::Step::Op op)
{
    switch (op) {
    case sim::Step::SEND:
    case sim::Step::WAIT:
    case sim::Step::EXPECT:
    case sim::Step::EXPECT_EXACT:
    case sim::Step::EXPECT_NONE:
    case sim::Step::SCREENSHOT:
    case sim::Step::RESET:
    case sim::Step::TOUCH:
    case sim::Step::MOVE:
    case sim::Step::RELEASE:
        return true;
    default:
        return false;
    }
}

// The script's target: the emulated board, on the wall clock.
class ArmTarget : public sim::ScriptTarget {
public:
    ArmTarget(Board &board, const Options &o, const std::function<void()> &after_power_on)
        : board_(board), o_(o), after_power_on_(after_power_on), start_(Clock::now())
    {}

    sim::Time now() const override
    {
        return (sim::Time)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() -
                                                                               start_)
            .count();
    }
    int send(int port, const std::string &bytes, std::string &error) override
    {
        if (board_.send(port, bytes))
            return 0;
        error = "the emulator closed port " + std::to_string(port);
        return 4;
    }
    int act(const sim::Step &s, std::string &error) override
    {
        switch (s.op) {
        case sim::Step::SCREENSHOT:
            return screenshot(s.text, error);
        case sim::Step::RESET: {
            std::string reply;
            unsigned seen = board_.power_ons;
            if (!board_.monitor("system_reset", reply)) {
                error = "the emulator's monitor did not answer";
                return 4;
            }
            if (after_power_on_) {
                if (!board_.wait_power_on(seen)) {
                    error = "the board did not start again after the power cycle";
                    return 4;
                }
                after_power_on_();
            }
            return 0;
        }
        case sim::Step::TOUCH:
        case sim::Step::MOVE:
            board_.event(std::string(s.op == sim::Step::TOUCH ? "touch " : "move ") +
                         std::to_string(s.x) + " " + std::to_string(s.y) + "\n");
            return 0;
        case sim::Step::RELEASE:
            board_.event("release\n");
            return 0;
        default:
            error = "this step is not available on the emulated board";   // refused before
            return 5;
        }
    }
    // The board runs at whatever speed the host gives it: a text may take
    // longer than the script says.
    sim::Time allowance(uint64_t ms) const override
    {
        return ((uint64_t)((double)ms * o_.time_scale) + o_.time_slack_ms) * sim::NS_PER_MS;
    }
    const char *clock_name() const override
    {
        return " of wall time";
    }
    void finished(int) override
    {
        fflush(stdout);
    }

private:
    int screenshot(const std::string &file, std::string &error)
    {
        std::string reply;
        fs::path p = fs::absolute(file);
        std::error_code ec;
        fs::remove(p, ec);
        bool sent = board_.monitor("screendump " + p.string() + " -f png", reply);
        if (sent && fs::exists(p) && fs::file_size(p, ec) != 0)
            return 0;
        // The monitor's answer, without its echo of the command.
        size_t nl = reply.find('\n');
        std::string why = nl == std::string::npos ? reply : reply.substr(nl + 1);
        if (why.size() >= 7 && why.compare(why.size() - 7, 7, "(qemu) ") == 0)
            why.resize(why.size() - 7);
        error = "screenshot " + file +
                " failed: " + (sent ? why : "the emulator's monitor did not answer");
        return 1;
    }

    Board &board_;
    const Options &o_;
    std::function<void()> after_power_on_;
    Clock::time_point start_;
};

int run(const Options &o, const sim::Script &script)
{
    std::error_code ec;
    if (!o.card.empty() && fs::is_directory(o.card, ec)) {
        fprintf(stderr, "%s: skipped: a folder as the card needs the simulated board\n",
                script.name.c_str());
        return 5;
    }
    for (const sim::Step &s : script.steps) {
        if (!supported(s.op)) {
            fprintf(stderr, "%s:%d: skipped: this step is not available on the emulated board\n",
                    script.name.c_str(), s.line);
            return 5;
        }
    }
    char tmpl[] = "/tmp/voxa-arm-run.XXXXXX";
    if (!mkdtemp(tmpl)) {
        perror("voxa-arm-run: mkdtemp");
        return 4;
    }
    std::string dir = tmpl;
    Options opt = o;
    if (opt.eeprom.empty())
        opt.eeprom = dir + "/eeprom.bin";   // a blank chip for this run only
    Board board;
    std::unique_ptr<FILE, int (*)(FILE *)> trace(nullptr, fclose);
    if (!o.trace.empty()) {
        trace.reset(fopen(o.trace.c_str(), "w"));
        if (!trace) {
            fprintf(stderr, "voxa-arm-run: cannot write %s: %s\n", o.trace.c_str(),
                    strerror(errno));
            return 2;
        }
        board.trace = trace.get();
    }
    std::string error;
    int status = 0;
    if (!board.start(opt, dir, error)) {
        fprintf(stderr, "voxa-arm-run: %s\n", error.c_str());
        status = 4;
    }
    // The die temperature and the sensor's mounting are board state a power
    // cycle loses: they are given again after each.
    std::string sensor;
    if (!o.touch_offset.empty())
        sensor += " offset=" + o.touch_offset;
    if (!o.touch_scale.empty())
        sensor += " scale=" + o.touch_scale;
    if (!o.touch_mirror.empty())
        sensor += " mirror=" + o.touch_mirror;
    if (o.touch_swap)
        sensor += " swap=1";
    if (!o.touch_pressure.empty())
        sensor += " pressure=" + o.touch_pressure;
    // Sent once the board has started (before, they could reach the board
    // that a power cycle is about to end).
    auto set_temperature = [&] {
        if (!o.temperature.empty())
            board.event("\ntemperature " + o.temperature + "\n");
        if (!sensor.empty())
            board.event("\nsensor" + sensor + "\n");
    };
    bool board_state = !o.temperature.empty() || !sensor.empty();
    if (status == 0 && board_state) {
        if (board.wait_power_on(0))
            set_temperature();
        else
            status = 4;
    }
    size_t written = 0;   // port 0 bytes already on standard output
    auto flush_out = [&] {
        if (board.out[0].size() > written) {
            fwrite(board.out[0].data() + written, 1, board.out[0].size() - written, stdout);
            written = board.out[0].size();
        }
    };
    ArmTarget target(board, o, board_state ? std::function<void()>(set_temperature) : nullptr);
    sim::StepCursor cursor(script, target);
    size_t heard[2] = {0, 0};   // bytes of each port the cursor has been given
    while (status == 0) {
        for (int p = 0; p < 2; p++)
            while (heard[p] < board.out[p].size())
                cursor.heard(p, (uint8_t)board.out[p][heard[p]++]);
        flush_out();
        if (board.faulted) {
            status = 3;
            break;
        }
        cursor.advance();
        if (cursor.done()) {
            status = cursor.status();
            break;
        }
        sim::Time next = cursor.next_event(), now = target.now();
        int ms = next <= now ? 0 : (int)std::min<sim::Time>((next - now + 999999) / 1000000, 20);
        if (!board.pump(ms)) {
            fprintf(stderr, "voxa-arm-run: the emulator went away\n");
            status = 4;
        }
    }
    if (status == 3)
        fprintf(stderr, "voxa-arm-run: the board stopped: %s\n", board.fault_line.c_str());
    // What is still on its way when the script ends belongs to the run too,
    // as far as it has arrived.
    board.pump(0);
    flush_out();
    fflush(stdout);
    board.stop();
    fs::remove_all(dir, ec);
    return status;
}

}   // namespace

// A voxa-sim option this board cannot honour (the simulator's bus, its scan
// check, its touch noise): the script is skipped, named by the option.
int refuse_simulator_options(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        a.resize(std::min(a.size(), a.find('=')));
        for (const sim::OptionModes &k : sim::option_modes())
            if (a == k.name && !k.arm) {
                fprintf(stderr, "voxa-arm-run: skipped: %s needs the simulated board\n", a.c_str());
                return 5;
            }
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (int rc = refuse_simulator_options(argc, argv))
        return rc;
    Options o;
    CLI::App app{"Runs a scenario script against the firmware on the emulated versatilepb board."};
    app.add_option("script", o.script, "the script ('-' reads it from standard input)")->required();
    app.add_option("--voxa-arm", o.voxa_arm, "the voxa-arm program that starts the emulator")
        ->required();
    app.add_option("--elf", o.elf, "the firmware image (default: voxa-arm's)");
    app.add_option("--card", o.card,
                   "the SD card: a FAT volume image (written through), size a "
                   "power of two")
        ->check(CLI::ExistingPath);
    app.add_option("--flash", o.flash,
                   "the serial data flash file (4 MB; default: an erased "
                   "part for this run)");
    app.add_option("--clock", o.clock,
                   "the board's clock: host (the host's time), work (each instruction 8 ns, "
                   "idle time as real time) or virtual (idle time skipped)")
        ->check(CLI::IsMember({"host", "work", "virtual"}));
    app.add_flag_callback(
        "--icount", [&o] { o.clock = "virtual"; },
        "the same as --clock virtual: the module's work takes its instructions' time");
    app.add_option("--trace", o.trace, "write the board's event port to FILE");
    app.add_option("--eeprom", o.eeprom, "the EEPROM file (default: a blank chip for this run)");
    app.add_option("--temperature", o.temperature, "the touch controller's die temperature, C")
        ->check(CLI::Number);
    auto pair = [](const std::string &v) {
        double a = 0, b = 0;
        char end = 0;
        return sscanf(v.c_str(), "%lf,%lf%c", &a, &b, &end) == 2 ? std::string()
                                                                 : "expected H,V (two numbers)";
    };
    app.add_option("--touch-offset", o.touch_offset, "added to the readings, H,V counts")
        ->check(pair);
    app.add_option("--touch-scale", o.touch_scale, "multiplies the readings, H,V")->check(pair);
    app.add_option("--touch-mirror", o.touch_mirror, "axes that run the other way")
        ->check(CLI::IsMember({"none", "h", "v", "hv"}));
    app.add_flag("--touch-swap", o.touch_swap, "the X plate runs along the horizontal axis");
    app.add_option("--touch-pressure", o.touch_pressure, "the pressure figure of a touch")
        ->check(CLI::PositiveNumber);
    app.add_option("--time-scale", o.time_scale, "expect time-outs are multiplied by this")
        ->check(CLI::PositiveNumber);
    app.add_option("--time-slack", o.time_slack_ms, "and this many milliseconds are added");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    std::string text;
    if (o.script == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(o.script, std::ios::binary);
        if (!in) {
            fprintf(stderr, "voxa-arm-run: cannot read %s\n", o.script.c_str());
            return 2;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    sim::Script script;
    std::string error;
    if (!sim::parse_script(o.script == "-" ? "stdin" : o.script, text, script, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    return run(o, script);
}
