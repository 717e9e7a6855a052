#pragma once
// Starting a program the viewer checked before: the checked bytes (a sealed
// in-memory copy, see FileSignature.h) run, never the file on disk, which
// may have changed since. No shell is involved and no argument is
// interpreted; the program runs on its own and is reaped when it ends.

#include <string>
#include <vector>

// Runs the program of `descriptor` with `path` as its name (argv[0]), then
// `args`, in the folder `folder`. False with the reason when it could not be
// started (the folder missing, the descriptor not executable).
bool StartCheckedProgram(int descriptor, const std::string& path, const std::vector<std::string>& args,
                         const std::string& folder, std::string& error);
