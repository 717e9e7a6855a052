/*
 * Seals short secrets into printable text and opens them again, using OpenSSL's AES-256-GCM. The
 * key comes from a file that is created on first use and checked on every load. Seal joins nonce,
 * cipher text and tag, encodes them as base64 and adds the prefix; Open undoes these steps in
 * reverse and gives out the plain text only after the tag has matched.
 */
#include "settings/ProtectedText.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/Folders.h"

namespace protected_text {

namespace {

// A 10-byte secret gives 12 + 10 + 16 = 38 bytes, which become 52 base64 characters, or 62 with
// the prefix.
constexpr size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;

struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

std::string Base64(const std::string& bytes) {
    // Four characters for every started group of three bytes, plus one for the zero byte
    // EVP_EncodeBlock appends. For 38 bytes that is 4 * 13 + 1 = 53; n is 52 and the resize drops
    // the terminator.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(n));
    return out;
}

bool Unbase64(std::string_view text, std::string& out) {
    // Padded base64 comes in groups of four. The upper limit also keeps the size well inside the
    // int the decoder takes.
    if (text.empty() || text.size() % 4 != 0 || text.size() > (1u << 20)) return false;
    std::string bytes(3 * text.size() / 4 + 1, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return false;
    size_t size = static_cast<size_t>(n);
    // The decoder counts the padding as zero bytes.
    if (text.back() == '=') --size;
    // Four characters ending in two padding signs decode to n = 3; both tests apply and one byte
    // remains.
    if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
    bytes.resize(size);
    out = std::move(bytes);
    return true;
}

}  // namespace

bool IsSealed(std::string_view text) { return text.substr(0, kPrefix.size()) == kPrefix; }

std::filesystem::path DefaultKeyFile() { return folders::ConfigFolder() / "secret.key"; }

bool LoadOrCreateKey(const std::filesystem::path& keyFile, std::string& key, std::string& error) {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (!folders::EnsureFolder(keyFile.parent_path())) {
            error = "the key folder cannot be created";
            return false;
        }
        unsigned char fresh[kKeySize];
        if (RAND_bytes(fresh, sizeof fresh) != 1) {
            error = "no random bytes for a key";
            return false;
        }
        // O_EXCL never overwrites an existing file. If another process created it first, the fresh
        // bytes are dropped and the key on disk is used, so both end up with the same one.
        const int out = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out >= 0) {
            const bool written = ::write(out, fresh, sizeof fresh) == static_cast<ssize_t>(sizeof fresh);
            ::close(out);
            // A partly written file is removed, since its size would make every later load refuse
            // it.
            if (!written) {
                ::unlink(keyFile.c_str());
                error = "the key file cannot be written";
                return false;
            }
        }
        // Another process may have made it meanwhile: read what is there.
        fd = ::open(keyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            error = "the key file cannot be opened";
            return false;
        }
    }
    struct stat st {};
    // Checked on the open descriptor, so the answers concern the very file read below. Mode 0640
    // leaves 040 under the mask and is refused; 0600 leaves 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0 ||
        st.st_size != static_cast<off_t>(kKeySize)) {
        ::close(fd);
        error = "the key file is not private to the user";
        return false;
    }
    std::string bytes(kKeySize, '\0');
    const bool read = ::read(fd, bytes.data(), kKeySize) == static_cast<ssize_t>(kKeySize);
    ::close(fd);
    if (!read) {
        error = "the key file cannot be read";
        return false;
    }
    // Assigned only after a complete read, so a failure leaves the caller's key as it was.
    key = std::move(bytes);
    return true;
}

bool Seal(std::string_view plain, const std::string& key, std::string& out) {
    if (key.size() != kKeySize) return false;
    // GCM must not reuse a nonce under the same key, so each call draws a new one. Sealing the
    // same text twice therefore gives different results.
    unsigned char nonce[kNonceSize];
    if (RAND_bytes(nonce, sizeof nonce) != 1) return false;
    Cipher ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.data()), nonce) != 1)
        return false;
    std::string sealed(reinterpret_cast<const char*>(nonce), kNonceSize);
    std::vector<unsigned char> cipher(plain.size() + 16);
    int n = 0, tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), cipher.data(), &n, reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n, &tail) != 1)
        return false;
    sealed.append(reinterpret_cast<const char*>(cipher.data()), static_cast<size_t>(n + tail));
    unsigned char tag[kTagSize];
    // The tag exists only after EncryptFinal has run.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, tag) != 1) return false;
    sealed.append(reinterpret_cast<const char*>(tag), kTagSize);
    out = std::string(kPrefix) + Base64(sealed);
    return true;
}

bool Open(std::string_view sealedText, const std::string& key, std::string& out) {
    if (key.size() != kKeySize || !IsSealed(sealedText)) return false;
    std::string bytes;
    // The minimum of 28 bytes, which is what an empty secret gives, keeps the subtraction for
    // cipherSize from wrapping.
    if (!Unbase64(sealedText.substr(kPrefix.size()), bytes) || bytes.size() < kNonceSize + kTagSize) return false;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t cipherSize = bytes.size() - kNonceSize - kTagSize;
    Cipher ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                                   reinterpret_cast<const unsigned char*>(key.data()), data) != 1)
        return false;
    std::vector<unsigned char> plain(cipherSize + 16);
    int n = 0, tail = 0;
    // These bytes are not yet authenticated; they stay in the local buffer until DecryptFinal has
    // compared the tag.
    if (EVP_DecryptUpdate(ctx.get(), plain.data(), &n, data + kNonceSize, static_cast<int>(cipherSize)) != 1) return false;
    std::vector<unsigned char> tag(data + kNonceSize + cipherSize, data + bytes.size());
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) return false;
    if (EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &tail) != 1) return false;  // altered or another key
    out.assign(reinterpret_cast<const char*>(plain.data()), static_cast<size_t>(n + tail));
    return true;
}

}  // namespace protected_text
