#pragma once
// The text of a drag from another program, read out of the selection data
// that the drag source hands over for one target type: UTF-8 text
// ("text/plain;charset=utf-8", "UTF8_STRING") or a list of addresses
// ("text/uri-list", one per line, "#" lines comments). The source is
// outside input: the text must be well-formed UTF-8 without zero bytes and
// at most kMaxDropText bytes, or the drop gets no text and says why.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

constexpr size_t kMaxDropText = 8 * 1024;

struct SDropText {
    std::optional<std::string> text;  // none: refused
    std::string why;                  // why it was refused
};

// The target types whose data this reads, best first.
inline constexpr const char* kDropTextTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/uri-list"};

SDropText ReadDropText(std::string_view type, std::string_view data);
