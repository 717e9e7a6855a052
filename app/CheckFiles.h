#pragma once
// Checking DICOM files from the command line: read each object, convert its
// text, decode every frame, and print one line per file.

#include <string>
#include <vector>

// Checks every file in turn and prints one line about each; true when all of
// them were read (and decoded, where they hold pixel data).
bool CheckDicomFiles(const std::vector<std::string>& paths);
