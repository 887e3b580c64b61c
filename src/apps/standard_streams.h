// The standard streams of a program that was started with some of them
// closed.
#pragma once

namespace tavrel {

// A program started with standard input, output or error closed would hand
// that number to the next file it opens (a port, a pseudo terminal, the log)
// and then read or write it as that stream: each closed one is opened on
// /dev/null instead, so that its input is at its end and what it writes there
// goes nowhere. Called first thing in main.
void OpenClosedStandardStreams();

}  // namespace tavrel
