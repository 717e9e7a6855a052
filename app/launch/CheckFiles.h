#pragma once
// Checking DICOM files from the command line: read each object, convert its
// text, decode every frame; one line per file, then one summary line that
// also says where the log went.

#include <cstddef>
#include <string>
#include <vector>

struct SCheckCounts {
    size_t decoded = 0;
    size_t withoutPixelData = 0;
    size_t failed = 0;
};

// Takes the files after "--check" at argv[i] (up to the next option) and
// advances i past them. False, with `error` set, when none follow.
bool TakeCheckArguments(int argc, char** argv, int& i, std::vector<std::string>& files, std::string& error);

// Checks every file in turn and prints one line about each, then the summary
// line; true when none failed.
bool CheckDicomFiles(const std::vector<std::string>& paths);

// The parts of the check, for tests: the line of one file (without the
// newline), counted into `counts`; and the summary line.
std::string CheckDicomFile(const std::string& path, SCheckCounts& counts);
std::string CheckSummary(const SCheckCounts& counts, const std::string& logPath);
