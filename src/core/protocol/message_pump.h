// The seam through which every wait for the reader keeps the window alive. Whoever
// owns the event loop registers a function that handles pending window messages
// once; each pass of a wait calls it. The default does nothing (command line).
#pragma once

#include <functional>

using MessagePump = std::function<void()>;

void SetMessagePump(MessagePump pump);  // an empty function restores the default
void PumpMessages();
