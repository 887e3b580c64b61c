// Where a serial port lives and how it is taken for exclusive use. Shared by the
// serial link and by port discovery, whose open probe must refuse exactly the
// ports that the link would refuse.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diag/log.h"

namespace tavrel {

// The device path for a port name: "ttyUSB0" lives at "/dev/ttyUSB0"; an
// absolute path under /dev/ (a pseudo terminal such as "/dev/pts/3") is taken
// as it is, and an absolute path that is a symbolic link gives the device it
// leads to now when that lies under /dev/. Nothing else is accepted, so that
// no name reaches outside /dev: a name with '/' that is not such a path, a
// dangling link, or a name with "..", gives nullopt.
std::optional<std::string> ResolvePortPath(std::string_view name);

// The device node a port's path (as ResolvePortPath gives it) is, its links
// followed: "/dev/serial/by-id/usb-FTDI…" is "/dev/ttyUSB0"; the path itself
// when it is no link or leads nowhere.
std::string PortNodePath(const std::string& path);

// For a port name that is a symbolic link leading to nothing (a simulator's
// link left behind, a /dev/serial/by-id/ link of a reader pulled out): where
// it leads, the last link of a chain followed, e.g. "/dev/pts/7". The name is
// taken as ResolvePortPath takes it ("ttyUSB0" is /dev/ttyUSB0). nullopt for
// anything else: no link, a link to something that is there, a name with "..".
std::optional<std::string> DanglingLinkTarget(std::string_view name);
// The hidraw node that a port name stands for: "/dev/hidraw3" itself, the
// bare "hidraw3", or a symbolic link that leads to such a node (one a udev rule
// made, or the operator's own), followed link by link until it names one.
// nullopt for anything else.
std::optional<std::string> HidrawNodeOf(std::string_view name);

// Opens the terminal device at `path` for reading and writing, without making
// it our controlling terminal and without blocking, and takes it for exclusive
// use. Fails (-1) when the path is not a terminal, or when the port is already
// held, which its advisory lock (flock) tells, ours or another program's. The
// exclusive mode (TIOCEXCL) alone does not count as held: it outlives a holder
// that was killed outright, whose lock the system has dropped, so a port in
// that mode whose lock can be had is taken over (logged in `log`). Only root
// gets that far; the system refuses everyone else's open of a port in
// exclusive mode.
// On success the descriptor carries both the lock and the exclusive mode, and
// is remembered for ReleasePortsOnEndingSignals; close it with ClosePortExclusive.
[[nodiscard]] int OpenPortExclusive(const std::string& path, const DiagnosticLog& log);

// Gives up the exclusive mode and closes the descriptor: 0, or -1 when closing
// failed. The mode is given up explicitly because it belongs to the terminal,
// not to the descriptor, and a pseudo terminal outlives its descriptors.
int ClosePortExclusive(int fd);

}  // namespace tavrel
