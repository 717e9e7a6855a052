#pragma once
// Secrets kept in settings (the speech engines' passwords) are never stored
// as plain text: they are sealed with AES-256-GCM under a per-user key kept in
// a file only the user can read, and opened only when the secret is used.
// A sealed text reads "qvsealed1:" followed by base64 of nonce, cipher text
// and tag; anything else is a plain text.

#include <filesystem>
#include <string>
#include <string_view>

namespace protected_text {

constexpr std::string_view kPrefix = "qvsealed1:";

bool IsSealed(std::string_view text);

// The key file: 32 random bytes, created with mode 0600 when missing. A file
// of another owner, of another size or readable by others is refused.
bool LoadOrCreateKey(const std::filesystem::path& keyFile, std::string& key, std::string& error);

// False (and `out` untouched) when the key is unusable or, for Open, when
// the text was not sealed with this key or was altered.
bool Seal(std::string_view plain, const std::string& key, std::string& out);
bool Open(std::string_view sealed, const std::string& key, std::string& out);

// The key file of the process: "secret.key" in the configuration folder.
std::filesystem::path DefaultKeyFile();

}  // namespace protected_text
