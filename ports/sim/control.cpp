/*
 * Lets outside programs act on the simulated board through a TCP or Unix socket, one text line per
 * request and one line per answer. The caller's poll loop drives it: open() sets up the listener,
 * add_fds() contributes the descriptors, and serve() takes the poll results, accepts clients and
 * collects their bytes. Each complete line goes through answer(), which handles the clock and
 * trace requests itself and passes the rest to the script parser and act_on_board(). Input is
 * buffered per client, so a request may arrive in pieces.
 */
#include "ports/sim/control.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ports/sim/script.h"
#include "ports/sim/sockets.h"

namespace sim {

namespace {

// A request longer than this is no step; the client is dropped.
constexpr size_t MAX_LINE = 4096;
constexpr size_t MAX_CLIENTS = 8;

void send_line(int fd, const std::string &text)
{
    std::string out = text + "\n";
    // MSG_DONTWAIT keeps a client that does not read from stalling the simulation, and
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
    // process.
    ssize_t w = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    (void)w;   // a client that does not read its answers loses them
}

}   // namespace

ControlServer::~ControlServer()
{
    for (const Client &c : clients_)
        ::close(c.fd);
    if (listen_ >= 0)
        ::close(listen_);
    if (!socket_path_.empty())
        unlink(socket_path_.c_str());
}

std::string ControlServer::open(const std::string &where)
{
    if (where.rfind("tcp:", 0) == 0) {
        char *end = nullptr;
        long port = strtol(where.c_str() + 4, &end, 10);
        // The size test catches a bare "tcp:", which strtol would turn into 0 and so into a
        // request for any free port; the test on end refuses trailing text, as in "tcp:80x".
        if (where.size() == 4 || *end != 0 || port < 0 || port > 65535)
            return "'" + where + "': tcp: needs a port number 1-65535 (0: any free port)";
        std::string error;
        int bound = 0;
        listen_ = listen_loopback((int)port, false, bound, error);
        if (listen_ < 0)
            return error;
        fprintf(stderr, "voxa-sim: control listens on 127.0.0.1:%d\n", bound);
        return {};
    } else {
        sockaddr_un a{};
        if (where.empty() || where.size() >= sizeof a.sun_path)
            return "'" + where + "': a socket path must have 1 to " +
                   std::to_string(sizeof a.sun_path - 1) + " characters";
        // A socket left behind by an earlier run is replaced; anything else
        // at the path is not ours to remove.
        struct stat st {};
        if (lstat(where.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode))
                return where + " exists and is not a socket";
            unlink(where.c_str());
        }
        listen_ = socket(AF_UNIX, SOCK_STREAM, 0);
        if (listen_ < 0)
            return std::string("cannot create a socket: ") + strerror(errno);
        a.sun_family = AF_UNIX;
        // The size check above leaves room for the terminating zero copied here.
        memcpy(a.sun_path, where.c_str(), where.size() + 1);
        if (bind(listen_, (sockaddr *)&a, sizeof a) != 0 || listen(listen_, 4) != 0)
            return "cannot listen on " + where + ": " + strerror(errno);
        // Set only once the socket listens, so the destructor does not unlink a path that was
        // refused.
        socket_path_ = where;
        fprintf(stderr, "voxa-sim: control listens on %s\n", where.c_str());
    }
    set_nonblock(listen_);
    return {};
}

void ControlServer::add_fds(std::vector<pollfd> &fds) const
{
    if (listen_ >= 0)
        fds.push_back({listen_, POLLIN, 0});
    for (const Client &c : clients_)
        fds.push_back({c.fd, POLLIN, 0});
}

std::string ControlServer::answer(const std::string &raw, Machine &m, Time now, bool &acted)
{
    std::string line = raw;
    // The comparisons below are exact, so a client that ends its lines with CR LF needs the CR
    // taken off.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    if (line == "time") {
        char buf[64];
        // The time is split into whole milliseconds and a six-digit remainder: 2000005 gives "ok
        // 2.000005 ms".
        snprintf(buf, sizeof buf, "ok %llu.%06llu ms", (unsigned long long)(now / 1000000),
                 (unsigned long long)(now % 1000000));
        return buf;
    }
    if (line == "trace on" || line == "trace off") {
        if (!m.trace.on())
            return "error: no trace file (start voxa-sim with --trace FILE)";
        m.trace.set_paused(line == "trace off");
        return "ok";
    }
    Script script;
    std::string error;
    const std::string takes =
        "the control socket takes " + board_step_words() + ", time and trace on|off";
    if (!parse_script("control", line, script, error)) {
        // Answered with the steps taken here, not every step a script has.
        std::string why = error.substr(error.find(": ") + 2);
        if (why.rfind("unknown step", 0) == 0)
            return "error: " + why.substr(0, why.find(" (")) + " (" + takes + ")";
        return "error: " + why;
    }
    // This also refuses a line that parses to no step.
    if (script.steps.size() != 1)
        return "error: one step per line";
    const Step &s = script.steps[0];
    if (is_line_step(s.op))
        return "error: send, wait and expect belong to scripts; " + takes;
    if (act_on_board(m, s, now, "control", error) != 0)
        return "error: " + error;
    // Reached only when the step succeeded; queries and errors leave the flag as it was, so one
    // success among several requests still shows in serve()'s result.
    acted = true;
    return "ok";
}

bool ControlServer::serve(const std::vector<pollfd> &fds, Machine &m, Time now)
{
    bool acted = false;
    for (const pollfd &p : fds) {
        // Poll reports POLLHUP and POLLERR unasked; the read below then finds out that the client
        // has gone.
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        if (p.fd == listen_) {
            int c = accept(listen_, nullptr, nullptr);
            if (c < 0)
                continue;
            if (clients_.size() >= MAX_CLIENTS) {
                send_line(c, "error: too many control clients");
                ::close(c);
                continue;
            }
            set_nonblock(c);
            clients_.push_back({c, {}});
            continue;
        }
        // Matched by descriptor, not position, because erasing a client shifts the ones after it.
        for (size_t i = 0; i < clients_.size(); i++) {
            Client &c = clients_[i];
            if (c.fd != p.fd)
                continue;
            char buf[1024];
            ssize_t r = ::read(c.fd, buf, sizeof buf);
            bool gone = r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR);
            if (r > 0)
                c.in.append(buf, (size_t)r);
            size_t nl;
            // One read may bring several requests or part of one: "time\nres" answers "time" and
            // keeps "res" for the next read.
            while ((nl = c.in.find('\n')) != std::string::npos) {
                std::string line = c.in.substr(0, nl);
                c.in.erase(0, nl + 1);
                send_line(c.fd, answer(line, m, now, acted));
            }
            // Complete lines are already taken out, so only an unfinished request counts against
            // the limit.
            if (c.in.size() > MAX_LINE) {
                send_line(c.fd, "error: line too long");
                gone = true;
            }
            if (gone) {
                ::close(c.fd);
                clients_.erase(clients_.begin() + (long)i);
            }
            // The erase may have left c dangling, so the loop must end here.
            break;
        }
    }
    return acted;
}

}   // namespace sim
