// Sockets this computer's programs reach the simulator by.
#pragma once

#include <string>

namespace sim {

void set_nonblock(int fd);

// A non-blocking socket listening on 127.0.0.1:`port` (0: any free port);
// `bound` is the port it got. `small_window`: little is queued on our side
// of an accepted connection (set before listening, so that clients are
// offered the small window from the start). Returns the descriptor, or -1
// with `error` set.
int listen_loopback(int port, bool small_window, int &bound, std::string &error);

}   // namespace sim
