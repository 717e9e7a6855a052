/*
 * Builds and checks the names and headers the cache keeps on disk, and supplies its clock and text
 * escaping. Names are made from a digest plus a six-digit number, and the Is... checks accept just
 * that shape when a name is read back, so a maker and its check must change together. The same
 * holds for MakeHeader and ParseHeaderUrl. The replaceable clock is the only shared state.
 */
#include "stream/cache/CacheFormat.h"

#include <Poco/DigestEngine.h>
#include <Poco/SHA2Engine.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace cachefmt {

namespace {
constexpr char kAlphabet[] = "QWERTYUIOPASDFGHJKLZXCVBNM1234567890_";
// strchr also finds the terminator, so a zero character has to be ruled out first.
bool InAlphabet(char c) { return c != '\0' && std::strchr(kAlphabet, c) != nullptr; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsExtensionChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_';
}
}  // namespace

// Each byte adds 1 to 36 to five neighbouring cells of a ring of ten, and each cell then picks one
// of 37 characters. "A" is 65, adds 30 to cells 0 to 4 and gives "55555QQQQQ"; with two separators
// and group 1 it becomes "5/5/555QQQQQ". Files on disk are found by these names, so a change to
// any step would lose them.
std::string ObjectNameDigest(std::string_view text, int separators, int group) {
    uint8_t acc[10] = {};
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t add = uint8_t(uint8_t(text[i]) % 36 + 1);
        for (size_t k = 0; k < 5; ++k) acc[(i + k) % 10] = uint8_t(acc[(i + k) % 10] + add);
    }
    std::string out;
    int sinceSeparator = 0, placed = 0;
    for (int k = 0; k < 10; ++k) {
        out += kAlphabet[acc[k] % 37];
        ++sinceSeparator;
        if (group > 0 && sinceSeparator == group && placed < separators) {
            out += '/';
            sinceSeparator = 0;
            ++placed;
        }
    }
    return out;
}

// Only the last six digits count: 1234567 becomes "_234567/". The number must not be negative, as
// a minus sign would fail IsStudyFolderName.
std::string StudyFolderName(std::string_view key, int number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%06d/", number % 1000000);
    return ObjectNameDigest(key, 2, 1) + suffix;
}

std::string ObjectFileName(std::string_view url, std::string_view extension, int number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%06d.", number % 1000000);
    return std::string(extension) + "/" + ObjectNameDigest(url) + suffix + std::string(extension);
}

bool IsStudyFolderName(std::string_view f) {
    // C/C/CCCCCCCC_nnnnnn/
    if (f.size() != 20) return false;
    if (!InAlphabet(f[0]) || f[1] != '/' || !InAlphabet(f[2]) || f[3] != '/') return false;
    for (size_t i = 4; i < 12; ++i)
        if (!InAlphabet(f[i])) return false;
    if (f[12] != '_') return false;
    for (size_t i = 13; i < 19; ++i)
        if (!IsDigit(f[i])) return false;
    return f[19] == '/';
}

// The extension may have 1 to 16 characters and sets the expected length: "JPG" needs 21 after the
// slash, as in "JPG/55555QQQQQ_000007.JPG".
bool IsObjectFileName(std::string_view n) {
    // EXT/DDDDDDDDDD_nnnnnn.EXT, the same extension twice
    const size_t slash = n.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash > 16) return false;
    const std::string_view ext = n.substr(0, slash);
    for (char c : ext)
        if (!IsExtensionChar(c)) return false;
    const std::string_view rest = n.substr(slash + 1);
    if (rest.size() != 10 + 1 + 6 + 1 + ext.size()) return false;
    for (size_t i = 0; i < 10; ++i)
        if (!InAlphabet(rest[i])) return false;
    if (rest[10] != '_') return false;
    for (size_t i = 11; i < 17; ++i)
        if (!IsDigit(rest[i])) return false;
    return rest[17] == '.' && rest.substr(18) == ext;
}

// The caller must supply a full header. A field with no zero in its 220 bytes is refused, and url
// is then left as it was.
bool ParseHeaderUrl(const uint8_t* header, std::string& url) {
    if (std::memcmp(header + kMagicOffset, kMagic, 6) != 0) return false;
    const char* field = reinterpret_cast<const char*>(header + kUrlOffset);
    const size_t n = strnlen(field, kUrlField);
    if (n >= kUrlField) return false;
    url.assign(field, n);
    return true;
}

// A URL of 219 characters is kept as it is; from 220 on it becomes 72 characters, the prefix and
// 64 hex digits. Lookups must compare this form, not the raw URL.
std::string UrlField(std::string_view url) {
    if (url.size() < kUrlField) return std::string(url);
    Poco::SHA2Engine engine(Poco::SHA2Engine::SHA_256);
    engine.update(url.data(), unsigned(url.size()));
    return "#sha256:" + Poco::DigestEngine::digestToHex(engine.digest());
}

uint32_t ReadLE32(const uint8_t* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void WriteLE32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

void MakeHeader(uint8_t* header, std::string_view url, uint32_t size, uint32_t valid) {
    std::memset(header, 0, kHeaderSize);
    std::memcpy(header + kMagicOffset, kMagic, 6);
    const std::string field = UrlField(url);
    // At most 219 bytes are copied, so the zero set by memset still ends the field for
    // ParseHeaderUrl.
    std::memcpy(header + kUrlOffset, field.data(), std::min(field.size(), kUrlField - 1));
    WriteLE32(header + kSizeOffset, size);
    WriteLE32(header + kValidOffset, valid);
}

namespace {
std::atomic<uint32_t (*)()> g_minutesClock{nullptr};
}  // namespace

void SetCacheClock(uint32_t (*minutesNow)()) { g_minutesClock = minutesNow; }

uint32_t CacheMinutesNow() {
    // The pointer is loaded once, so a reset on another thread cannot make it null between the
    // test and the call.
    if (uint32_t (*clock)() = g_minutesClock.load()) return clock();
    // 1601-01-01 lies 11644473600 seconds before the Unix epoch.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    return uint32_t((seconds + 11644473600LL) / 60);
}

std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// An apostrophe passes unchanged, so attribute values must stand in double quotes.
std::string XmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace cachefmt
