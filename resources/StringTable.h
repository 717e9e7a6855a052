#pragma once
// The program's string table: number -> UTF-8 text, the label or the label,
// a tab and the description. A number without an entry gives an empty text.

#include <cstddef>
#include <string_view>

std::string_view LoadStringText(int id);
size_t StringTableSize();
