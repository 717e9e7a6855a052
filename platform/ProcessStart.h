#pragma once
// Starting a program the viewer checked before: the checked bytes (a sealed
// in-memory copy, see FileSignature.h) run, never the file on disk, which
// may have changed since. No shell is involved and no argument is
// interpreted.

#include <string>
#include <vector>

// Runs the program of `descriptor` with `path` as its name (argv[0]), then
// `args`, in the folder `folder` (the current one when empty). The program
// runs on its own and is reaped when it ends. False with the reason when it
// could not be started (the folder missing, the descriptor not executable).
bool StartCheckedProgram(int descriptor, const std::string& path, const std::vector<std::string>& args,
                         const std::string& folder, std::string& error);

// The same start, then waits for the program's end: true only when it
// started and exited with status 0; otherwise false with the reason.
bool RunCheckedProgram(int descriptor, const std::string& path, const std::vector<std::string>& args,
                       const std::string& folder, std::string& error);
