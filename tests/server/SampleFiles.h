#pragma once
// The files of the sample study the build made, as the fixture server
// serves them.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The bytes of a sample file by its name below the study's folder; empty
// when it is missing.
inline std::string SampleFileBytes(const std::string& name) {
    std::ifstream in(std::filesystem::path(QV_BUILT_SAMPLES) / name, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}
