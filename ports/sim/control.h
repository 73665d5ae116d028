// Live mode's control socket: a host developer's own tools reach the board
// while their program drives the serial port. Each line is one step of the
// script language that acts on the board (screenshot FILE, touch X Y, move
// X Y, release, reset, card remove, card insert [PATH],
// power-cut-after-writes N) or a query (time; trace on, trace off), and is
// answered with one line: "ok" (with the answer to a query) or "error: ...".
#pragma once

#include <poll.h>

#include <string>
#include <vector>

#include "ports/sim/machine.h"

namespace sim {

class ControlServer {
public:
    ControlServer() = default;
    ~ControlServer();
    ControlServer(const ControlServer &) = delete;
    ControlServer &operator=(const ControlServer &) = delete;

    // Listens on "tcp:PORT" (127.0.0.1; 0 picks a free port) or on a Unix
    // socket at a path; returns an error text.
    std::string open(const std::string &where);

    // The descriptors to wait on, appended to `fds`.
    void add_fds(std::vector<pollfd> &fds) const;
    // Serves what `fds` (as returned by poll) says is ready; true when a
    // step acted on the board.
    bool serve(const std::vector<pollfd> &fds, Machine &m, Time now);

    // One request line, answered (without the line end).
    static std::string answer(const std::string &line, Machine &m, Time now, bool &acted);

private:
    struct Client {
        int fd;
        std::string in;
    };

    int listen_ = -1;
    std::string socket_path_;
    std::vector<Client> clients_;
};

}   // namespace sim
