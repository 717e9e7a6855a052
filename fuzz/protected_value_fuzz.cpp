// Protected passwords come with profiles: any stored text opens to the
// empty text, to itself (a plain value of an earlier profile) or, when it
// carries the marker, only to the exact value it was made from — never to a
// part of one. Input: one byte choosing whether the text is sealed first
// and where it is altered, then the text.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "settingsui/SettingValues.h"

namespace {
const std::filesystem::path& KeyFile() {
    static const std::filesystem::path file = [] {
        auto folder = std::filesystem::temp_directory_path() / ("qv_protected_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder / "secret.key";
    }();
    return file;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string opened = password_value::Open(text, KeyFile());
    if (!password_value::IsProtected(text)) {
        if (opened != text) __builtin_trap();
    }
    if (mode & 1) {
        const std::string sealed = password_value::Protect(text, KeyFile());
        if (sealed.empty() || !password_value::IsProtected(sealed)) __builtin_trap();
        const std::string back = password_value::Open(sealed, KeyFile());
        if (sealed.size() <= password_value::kMaxStoredChars && back != text) __builtin_trap();
        // One byte changed anywhere: the value does not open, or opens whole.
        std::string altered = sealed;
        const size_t at = (static_cast<size_t>(mode >> 1) * 7) % altered.size();
        altered[at] = static_cast<char>(altered[at] ^ 0x01);
        const std::string result = password_value::Open(altered, KeyFile());
        if (!result.empty() && result != text && password_value::IsProtected(altered)) __builtin_trap();
    }
    return 0;
}
