#pragma once
// The command line's tool options, which check files or print something and
// end without starting the viewer: "--help", "--version" and "--check". The
// qvstation launcher runs them in its own small process, so they load only
// what they use; the viewer answers them the same way when started directly.

#include <optional>

// The usage text, on `out` (stdout or stderr).
void PrintUsage(bool toError);

// The exit code when argv names a tool option this module runs; nothing when
// the viewer must start.
std::optional<int> RunToolOption(int argc, char** argv);
