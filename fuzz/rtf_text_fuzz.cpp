// Report texts come from the archive as rich or plain text: reading never
// fails hard, every character has formats from the tables, and the runs of
// a split cover the whole text once, in order, each at least one character.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "settings/FormattedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An odd first byte makes the rest rich text, so both readings are fuzzed.
    std::string input(reinterpret_cast<const char*>(data), size);
    if (!input.empty() && (static_cast<unsigned char>(input[0]) & 1)) input = "{\\rtf1 " + input.substr(1);
    const SRichText read = ReadRichText(input);
    if (read.rich != IsRichText(input)) std::abort();
    const size_t length = read.text.size();
    if (read.charFormat.size() != length || read.paraFormat.size() != length) std::abort();
    for (size_t i = 0; i < length; ++i)
        if (read.charFormat[i] >= read.charFormats.size() || read.paraFormat[i] >= read.paraFormats.size())
            std::abort();
    if (length > kRichTextMaxCharacters) std::abort();
    // The plain text is always valid UTF-8, so it converts whole.
    if (length != 0 && read.PlainUtf8().empty()) std::abort();

    CFormattedText converter;
    std::string plain;
    const CTextSequence* root = converter.Split(input, plain);
    if (root == nullptr || root->start != 0 || root->end != static_cast<int>(length)) std::abort();
    int at = 0;
    for (const auto& run : root->children) {
        if (run->parent != root || run->start != at || run->end <= run->start) std::abort();
        at = run->end;
    }
    if (at != static_cast<int>(length)) std::abort();
    return 0;
}
