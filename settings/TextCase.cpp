/*
 * Folds letter case one UTF-16 unit at a time, so a text keeps its length in units. Comparison
 * first walks both texts as ASCII bytes and falls back to folding both whole when it meets another
 * byte. The lower and upper casers share one template that converts to UTF-16, maps each unit and
 * converts back, or shifts ASCII letters when a conversion fails.
 */
#include "settings/TextCase.h"

#include "platform/CodePage.h"

#include <algorithm>

namespace {
char16_t Fold(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
    // The block pairs neighbouring code points, so the lowest bit tells the cases apart; the
    // excluded ones sit outside this pairing. 0x100 | 1 gives 0x101, while 0x139 is odd and goes
    // to 0x13A.
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        // Upper case is even in most of the block, odd in two runs of it.
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return oddUpper ? static_cast<char16_t>(c % 2 == 1 ? c + 1 : c) : static_cast<char16_t>(c | 1);
    }
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 32);
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
    return c;
}

// The inverse of Fold over the same letters; final sigma becomes capital sigma.
char16_t Unfold(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return oddUpper ? static_cast<char16_t>(c % 2 == 0 ? c - 1 : c) : static_cast<char16_t>(c & ~1);
    }
    // Must come before the range below, where subtracting 32 would give 0x3A2, which is no letter.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x3B1 && c <= 0x3CB) return static_cast<char16_t>(c - 32);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
    return c;
}

template <char16_t (*Map)(char16_t), char kFirst, char kLast, int kShift>
std::string MapCase(std::string_view text) {
    std::u16string wide;
    std::string out;
    if (Utf8ToUtf16(text, wide)) {
        for (char16_t& c : wide) c = Map(c);
        if (Utf16ToUtf8(wide, out)) return out;
    }
    out.assign(text);
    for (char& c : out)
        if (c >= kFirst && c <= kLast) c = static_cast<char>(c + kShift);
    return out;
}
}  // namespace

std::u16string FoldCase(std::string_view text) {
    std::u16string wide;
    if (!Utf8ToUtf16(text, wide)) {
        // Drops what a failed conversion may have left before the bytes are widened one to one.
        wide.clear();
        for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
    }
    for (char16_t& c : wide) c = Fold(c);
    return wide;
}

int CompareNoCase(std::string_view a, std::string_view b) {
    // Two ASCII texts (modalities, UIDs, dates) compare in place, as their
    // folded forms would.
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i < common; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 0x80 || y >= 0x80) break;
        const char16_t fx = Fold(x), fy = Fold(y);
        if (fx != fy) return fx < fy ? -1 : 1;
    }
    // No difference up to the end of the shorter text: the longer one sorts after it, provided
    // both tails are ASCII too.
    if (i == common) {
        const auto ascii = [](std::string_view rest) {
            return std::all_of(rest.begin(), rest.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        };
        if (ascii(a.substr(i)) && ascii(b.substr(i))) return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
    }
    // Starts over from the beginning, as multi-byte letters cannot be folded by byte. The sign of
    // the result is what counts here, not the values -1 and 1.
    return FoldCase(a).compare(FoldCase(b));
}

std::string LowerCaseUtf8(std::string_view text) { return MapCase<Fold, 'A', 'Z', 32>(text); }

std::string UpperCaseUtf8(std::string_view text) { return MapCase<Unfold, 'a', 'z', -32>(text); }
