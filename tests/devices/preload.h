// umockdev's testbeds work only in a process under its preload: a program
// that makes one starts itself again under umockdev-wrapper first.
#pragma once

// Returns when the process runs under the preload; otherwise replaces it with
// itself under umockdev-wrapper (same arguments), and returns only when that
// fails. AddressSanitizer is told to tolerate the preloaded library ahead of
// its own.
void RunUnderUmockdevPreload(int argc, char** argv);
