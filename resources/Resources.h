#pragma once
// Texts compiled into the program.

#include <string_view>

// The built-in defaults of the settings tree: one "user" element.
std::string_view DefaultProfileResource();
