#pragma once
// Values that come from a page's script: the answer of a page function and
// the arguments of a window.external call. Both travel from the page as one
// JSON array of plain values (texts, numbers, true/false, null), made by our
// own script in the page; the page can post anything, so the array is read
// here with limits and a wrong form gives nothing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace web {

// Limits on what a page hands the viewer.
constexpr size_t kMaxPageText = 4u << 20;     // one text, in bytes of UTF-8
constexpr size_t kMaxPageValues = 4096;       // values in one array
constexpr size_t kMaxExternalName = 256;      // a window.external method's name

struct SPageValue {
    enum class EKind {
        Missing,  // no answer: the call could not be made, threw or timed out
        Text,
        Int,      // a whole number that fits 32 bits
        Bool,
        Other,    // anything else: a fraction, null, undefined, an object, a text too long
    };
    EKind kind = EKind::Missing;
    std::string text;
    int32_t number = 0;
    bool flag = false;

    static SPageValue Text(std::string t) {
        SPageValue v;
        v.kind = EKind::Text;
        v.text = std::move(t);
        return v;
    }
    static SPageValue Int(int32_t n) {
        SPageValue v;
        v.kind = EKind::Int;
        v.number = n;
        return v;
    }
    static SPageValue Bool(bool b) {
        SPageValue v;
        v.kind = EKind::Bool;
        v.flag = b;
        return v;
    }
    static SPageValue Other() {
        SPageValue v;
        v.kind = EKind::Other;
        return v;
    }
    bool operator==(const SPageValue&) const = default;
};

// For test messages: "Text(...)", "Int(7)" ...
std::string Describe(const SPageValue& value);
inline void PrintTo(const SPageValue& value, std::ostream* out) { *out << Describe(value); }

// A flat JSON array of plain values; nothing for any other text (nesting,
// objects, bad escapes or UTF-8, more than `maxValues` values, trailing
// bytes). A text longer than kMaxPageText reads as Other.
std::optional<std::vector<SPageValue>> ReadPageValueList(std::string_view json, size_t maxValues = kMaxPageValues);

// A page function's answer: the one value of its array; Missing when the
// text is not such an array.
SPageValue ReadPageAnswer(std::string_view json);

// A call of a window.external method: its name and arguments.
struct SExternalCall {
    std::string name;
    std::vector<SPageValue> arguments;
};

// The caller's token first (the text our script in the page holds), then
// the name (1 to kMaxExternalName printable ASCII characters), then the
// arguments; nothing for any other text or another token.
std::optional<SExternalCall> ReadExternalCall(std::string_view json, std::string_view token);

// A text written as a JSON string (quotes included), for answers to pages.
std::string JsonText(std::string_view text);

}  // namespace web
