#pragma once
// Embedded XML texts by their resource number: 5433 the built-in default
// profile. The settings window definition (5423), the series-description
// keyword list (5434) and the dictation command template (5435) come with
// their subsystems.

#include <string>

constexpr int kXmlsDefaultProfile = 5433;

// False (and `out` untouched) for a resource the program does not carry.
bool LoadXmlsResource(int id, std::string& out);
