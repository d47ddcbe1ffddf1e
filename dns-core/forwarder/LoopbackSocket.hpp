#pragma once

#include <cstdint>

// Plain sockets on 127.0.0.1, for finding out which ports are free.
namespace LoopbackSocket {

// A socket of `type` (SOCK_DGRAM or SOCK_STREAM) bound to 127.0.0.1:port (0 lets the
// system choose), or -1 when none could be bound; the caller closes it. A stream socket
// sets SO_REUSEADDR, as the forwarder's acceptor does, so connections in TIME_WAIT do not
// count as holding the port.
int bound(int type, std::uint16_t port);

// The port a bound socket holds.
std::uint16_t port(int descriptor);

// Raises the process's soft limit on open descriptors to its hard limit (once a process
// may hold many client and upstream connections), and returns the soft limit now in force.
std::uint64_t raiseDescriptorLimit();

}  // namespace LoopbackSocket
