/*
 * Converts text between UTF-8, UTF-16 and named code pages by way of iconv. The public functions
 * open a converter and hand it to Run, which drives the loop over the bytes; UTF-16 goes in and
 * out as little-endian byte strings. A callback decides what becomes of a character iconv rejects:
 * Fail ends the conversion, while Utf16ToCodePage puts in a question mark and goes on. Pure ASCII
 * skips all this in the two UTF-8 functions.
 */
#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {
// Owns one iconv descriptor and closes it once, hence no copying. iconv_open reports failure as
// (iconv_t)-1, not null, so Valid() compares with that value.
class CIconv {
public:
    CIconv(const char* to, const char* from) : m_handle(iconv_open(to, from)) {}
    ~CIconv() {
        if (Valid()) iconv_close(m_handle);
    }
    CIconv(const CIconv&) = delete;
    CIconv& operator=(const CIconv&) = delete;
    bool Valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Get() const { return m_handle; }

private:
    iconv_t m_handle;
};

// Runs a whole conversion; on an unconvertible character calls skip(), which
// may append a substitute and tells how many input bytes to pass over (0 to fail).
template <class Skip>
bool Run(const CIconv& cd, const char* in, size_t inBytes, std::string& out, Skip skip) {
    out.clear();
    if (!cd.Valid()) return false;
    // The extra 16 bytes keep the buffer non-empty for empty input, when only the final flush uses
    // it.
    std::vector<char> buffer(4 * inBytes + 16);
    char* src = const_cast<char*>(in);
    size_t srcLeft = inBytes;
    while (srcLeft > 0) {
        char* dst = buffer.data();
        size_t dstLeft = buffer.size();
        size_t result = iconv(cd.Get(), &src, &srcLeft, &dst, &dstLeft);
        // Taken before the result is looked at: iconv may have converted part of the input before
        // it stopped, and a substitute from skip() has to land after that part. On E2BIG this also
        // frees the buffer for the next round.
        out.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
        if (result != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (errno == EILSEQ) {
            size_t pass = skip(src, srcLeft, out);
            if (pass == 0 || pass > srcLeft) return false;
            src += pass;
            srcLeft -= pass;
            continue;
        }
        return false;  // EINVAL: cut off in the middle of a character
    }
    char* dst = buffer.data();
    size_t dstLeft = buffer.size();
    // Null input makes iconv write whatever a stateful encoding needs to return to its initial
    // state.
    iconv(cd.Get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer.data(), static_cast<size_t>(dst - buffer.data()));
    return true;
}

size_t Fail(const char*, size_t, std::string&) { return 0; }

// Low byte first, to match UTF-16LE: the bytes AC 20 become 0x20AC. An odd last byte is dropped.
std::u16string ToU16(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
    return text;
}

std::string FromU16(std::u16string_view text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}
}  // namespace

bool Utf8ToUtf16(std::string_view text, std::u16string& out) {
    // Most texts (tags, names of things, numbers) are plain ASCII, the same
    // in both forms: no converter is opened for them.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.assign(text.begin(), text.end());
        return true;
    }
    return CodePageToUtf16(text, "UTF-8", out);
}

bool Utf16ToUtf8(std::u16string_view text, std::string& out) {
    if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        out.assign(text.begin(), text.end());
        return true;
    }
    CIconv cd("UTF-8", "UTF-16LE");
    std::string bytes = FromU16(text);
    if (!Run(cd, bytes.data(), bytes.size(), out, Fail)) {
        // Run appends straight to out, so a failure midway leaves the converted start behind.
        out.clear();
        return false;
    }
    return true;
}

bool CodePageToUtf16(std::string_view text, const char* codePage, std::u16string& out) {
    out.clear();
    CIconv cd("UTF-16LE", codePage);
    std::string bytes;
    if (!Run(cd, text.data(), text.size(), bytes, Fail)) return false;
    out = ToU16(bytes);
    return true;
}

bool Utf16ToCodePage(std::u16string_view text, const char* codePage, std::string& out) {
    CIconv cd(codePage, "UTF-16LE");
    std::string bytes = FromU16(text);
    auto substitute = [](const char* at, size_t left, std::string& sink) -> size_t {
        if (left < 2) return 0;
        // U+1F600 arrives as 3D D8 00 DE: unit is 0xD83D, so one question mark replaces all four
        // bytes.
        char16_t unit = static_cast<char16_t>(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8);
        sink += '?';
        // A surrogate pair is one character.
        if (unit >= 0xD800 && unit < 0xDC00 && left >= 4) return 4;
        return 2;
    };
    if (!Run(cd, bytes.data(), bytes.size(), out, substitute)) {
        out.clear();
        return false;
    }
    return true;
}
