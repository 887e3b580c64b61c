// Giving serial ports back when a signal ends the program. A port is taken
// with the terminal's exclusive mode, which belongs to the terminal and not to
// our descriptor: a program that ends without clearing it leaves the port
// closed to every other non-root program for as long as anyone else holds the
// device open. The descriptors of the ports taken are kept here, in a table
// that a signal handler may read, from OpenPortExclusive to ClosePortExclusive.
#pragma once

namespace tavrel {

// Adds and removes a descriptor of a port taken for exclusive use. A table
// that is full (more ports held at once than it has places) leaves the port
// out: it is then given back by the next program's open (see port_path.h).
void RememberHeldPort(int fd);
void ForgetHeldPort(int fd);

// For SIGTERM, SIGHUP and SIGINT (each unless it is ignored): clears the
// exclusive mode of every held port and closes it, which also drops its
// advisory lock, then ends the program by the same signal, as the default
// action would. The handler makes only async-signal-safe calls. A handler set
// for one of them later (monitor's Ctrl-C, say) takes precedence while it is set.
void ReleasePortsOnEndingSignals();

}  // namespace tavrel
