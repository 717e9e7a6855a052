#pragma once
// The folder name the program's folders use under each XDG base
// ("qvstation"). The disc edition sets "qvdisc" before anything reads a
// folder, so that it keeps its settings, cache, logs and single-instance
// channel apart and runs beside a viewer.

#include <string>

namespace folders {

void SetAppFolderName(const std::string& name);
const std::string& AppFolderName();

}  // namespace folders
