#pragma once
// The program's string table: number -> UTF-8 text, the label or the label,
// a tab and the description. A number without an entry gives an empty text.

#include <cstddef>
#include <string>
#include <string_view>

std::string_view LoadStringText(int id);
// The label of an entry: its text up to the tab before a description.
std::string LoadLabelText(int id);
size_t StringTableSize();
