// umockdev's testbeds work only in a process under its preload: a program
// that makes one starts itself again under that preload first.
#pragma once

namespace tavrel {

// Returns when the process runs under the preload; otherwise replaces it with
// itself under umockdev's preload (same arguments), with a lock that makes
// that preload's stat wrappers safe for threads, and returns only when that
// fails. AddressSanitizer is told to tolerate the preloaded library ahead of
// its own.
void RunUnderUmockdevPreload(int argc, char** argv);

}  // namespace tavrel
