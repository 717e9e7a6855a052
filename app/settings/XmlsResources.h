#pragma once
// Embedded XML texts by their resource number: 5433 the built-in default
// profile, 5423 the settings window's definition (the disc edition carries
// its own copy under the same number). The series-description keyword list
// (5434) and the dictation command template (5435) come with their
// subsystems.

#include <string>

constexpr int kXmlsDefaultProfile = 5433;
constexpr int kXmlsSettingsDefinition = 5423;

// False (and `out` untouched) for a resource the program does not carry.
// `discEdition` picks the disc edition's copy where it has its own.
bool LoadXmlsResource(int id, std::string& out, bool discEdition = false);
