// Waiting for a lost reader to come back, for `monitor --follow`.
#pragma once

#include <functional>

#include "reader/reader_connection.h"

namespace tavrel {

// Waits until the lost reader of `link` is open again: the connection is asked
// about once a second and whenever the system's device watcher reports a
// change. True once it is back; false when `stop` turns true first (it is
// asked every tenth of a second).
bool WaitForReturn(ReaderConnection& link, const std::function<bool()>& stop);

}  // namespace tavrel
