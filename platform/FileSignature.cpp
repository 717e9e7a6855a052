#include "platform/FileSignature.h"

#include "platform/Folders.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace signature {
namespace {

// Downloads are capped long before this; a larger file is not checked.
constexpr size_t kLargestFile = size_t(1) << 30;
constexpr size_t kLargestSignature = size_t(1) << 20;

using Serial = std::array<uint8_t, 16>;

template <class T, void (*Free)(T*)>
struct SFree {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, SFree<BIO, BIO_free_all>>;
using StorePtr = std::unique_ptr<X509_STORE, SFree<X509_STORE, X509_STORE_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, SFree<CMS_ContentInfo, CMS_ContentInfo_free>>;

void FreeSigners(STACK_OF(X509) * signers) { sk_X509_free(signers); }

bool ReadSigners(const std::filesystem::path& path, std::set<Serial>& serials) {
    std::string text;
    if (!ReadRegularFile(path, kLargestSignature, text)) return false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::string hex;
        for (char c : line)
            if (!std::isspace(static_cast<unsigned char>(c)) && c != ':') hex += c;
        if (hex.empty()) continue;
        if (hex.size() != 32) continue;  // not a 16-byte serial: never matches
        Serial serial{};
        bool valid = true;
        for (size_t i = 0; i < 16 && valid; ++i) {
            unsigned value = 0;
            for (char c : hex.substr(2 * i, 2)) {
                const int digit = std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : (std::isxdigit(static_cast<unsigned char>(c))
                                             ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                                             : -1);
                if (digit < 0) valid = false;
                value = value * 16 + unsigned(digit < 0 ? 0 : digit);
            }
            serial[i] = uint8_t(value);
        }
        if (valid) serials.insert(serial);
    }
    return true;
}

// SHA-256 or stronger: a signature over a weaker digest (SHA-1, MD5) could
// be made to fit other bytes.
bool StrongDigest(CMS_ContentInfo* cms) {
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    const int count = infos ? sk_CMS_SignerInfo_num(infos) : 0;
    if (count <= 0) return false;
    for (int i = 0; i < count; ++i) {
        X509_ALGOR* digest = nullptr;
        CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, i), nullptr, nullptr, &digest, nullptr);
        const ASN1_OBJECT* algorithm = nullptr;
        if (digest) X509_ALGOR_get0(&algorithm, nullptr, nullptr, digest);
        switch (algorithm ? OBJ_obj2nid(algorithm) : NID_undef) {
            case NID_sha256:
            case NID_sha384:
            case NID_sha512:
            case NID_sha3_256:
            case NID_sha3_384:
            case NID_sha3_512: break;
            default: return false;
        }
    }
    return true;
}

bool IsKnownSigner(X509* certificate, const std::set<Serial>& serials) {
    // Code signing is what the certificate must be for (the store checks the
    // chain with any purpose, so this is checked here).
    const uint32_t flags = X509_get_extension_flags(certificate);
    if (!(flags & EXFLAG_XKUSAGE) || !(X509_get_extended_key_usage(certificate) & XKU_CODE_SIGN)) return false;
    if ((flags & EXFLAG_KUSAGE) && !(X509_get_key_usage(certificate) & KU_DIGITAL_SIGNATURE)) return false;
    const ASN1_INTEGER* number = X509_get0_serialNumber(certificate);
    if (!number || ASN1_STRING_type(number) != V_ASN1_INTEGER || ASN1_STRING_length(number) != 16) return false;
    Serial serial{};
    std::copy_n(ASN1_STRING_get0_data(number), 16, serial.begin());
    return serials.count(serial) != 0;
}

// The checked bytes in a sealed memory file.
int SealedCopy(const std::string& bytes) {
    const int fd = ::memfd_create("qv-checked", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return -1;
        }
        done += size_t(n);
    }
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0 ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::mutex& CheckLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

STrust InstalledTrust(const std::filesystem::path& programFolder) {
    return {programFolder / "trust" / "ca.pem", programFolder / "trust" / "signers.txt"};
}

std::filesystem::path SiteTrustFolder() {
#ifdef QV_SITE_TRUST_FOLDER
    return QV_SITE_TRUST_FOLDER;
#else
    return "/etc/qvstation/trust";
#endif
}

STrust SiteTrust(const std::filesystem::path& programFolder) {
    const auto in = [](const std::filesystem::path& folder) -> STrust {
        return {folder / "ca.pem", folder / "signers.txt"};
    };
    if (const char* named = std::getenv("QVSTATION_TRUST"); named && *named) return in(named);
    std::error_code error;
    if (std::filesystem::is_directory(programFolder / "trust", error)) return InstalledTrust(programFolder);
    return in(SiteTrustFolder());
}

CCheckedFile::CCheckedFile(CCheckedFile&& other) noexcept
    : m_result(other.m_result), m_fd(std::exchange(other.m_fd, -1)) {}

CCheckedFile& CCheckedFile::operator=(CCheckedFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_result = other.m_result;
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

CCheckedFile::~CCheckedFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::filesystem::path CCheckedFile::ProcPath() const {
    return m_fd >= 0 ? std::filesystem::path("/proc/self/fd/" + std::to_string(m_fd)) : std::filesystem::path();
}

std::string CCheckedFile::Bytes() const {
    struct stat info {};
    if (!Trusted() || ::fstat(m_fd, &info) != 0 || info.st_size <= 0) return {};
    std::string bytes(size_t(info.st_size), '\0');
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pread(m_fd, bytes.data() + done, bytes.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += size_t(n);
    }
    return bytes;
}

CCheckedFile VerifyBytes(const std::string& bytes, const std::string& signatureBytes, const STrust& trust) {
    std::lock_guard lock(CheckLock());
    std::set<Serial> serials;
    if (!ReadSigners(trust.signersFile, serials)) return {kUncheckable, -1};
    StorePtr store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), trust.caFile.c_str()) != 1) {
        ERR_clear_error();
        return {kUncheckable, -1};
    }
    X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY);
    if (signatureBytes.empty() || signatureBytes.size() > kLargestSignature) return {kNotTrusted, -1};
    BioPtr signatureBio(BIO_new_mem_buf(signatureBytes.data(), int(signatureBytes.size())));
    BioPtr content(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
    if (!signatureBio || !content) return {kNotTrusted, -1};
    CmsPtr cms(d2i_CMS_bio(signatureBio.get(), nullptr));
    // Only a detached signature: one that carries its own content would
    // vouch for those bytes, not the file's.
    ASN1_OCTET_STRING** carried = cms ? CMS_get0_content(cms.get()) : nullptr;
    if (!cms || (carried && *carried) || !StrongDigest(cms.get())) {
        ERR_clear_error();
        return {kNotTrusted, -1};
    }
    if (CMS_verify(cms.get(), nullptr, store.get(), content.get(), nullptr, CMS_BINARY) != 1) {
        ERR_clear_error();
        return {kNotTrusted, -1};
    }
    std::unique_ptr<STACK_OF(X509), SFree<STACK_OF(X509), FreeSigners>> signers(CMS_get0_signers(cms.get()));
    const int count = signers ? sk_X509_num(signers.get()) : 0;
    if (count <= 0) return {kNotTrusted, -1};
    for (int i = 0; i < count; ++i)
        if (!IsKnownSigner(sk_X509_value(signers.get(), i), serials)) return {kNotTrusted, -1};
    const int fd = SealedCopy(bytes);
    return fd >= 0 ? CCheckedFile(kTrusted, fd) : CCheckedFile(kNotTrusted, -1);
}

CCheckedFile VerifyFileSignature(const std::filesystem::path& file, const STrust& trust) {
    // The installation decides first: without its files nothing is checkable.
    std::error_code error;
    if (!std::filesystem::is_regular_file(trust.caFile, error) ||
        !std::filesystem::is_regular_file(trust.signersFile, error))
        return {kUncheckable, -1};
    if (file.empty()) return {kNotTrusted, -1};
    std::string bytes, signatureBytes;
    if (!ReadRegularFile(file, kLargestFile, bytes)) return {kNotTrusted, -1};
    std::filesystem::path signaturePath = file;
    signaturePath += ".p7s";
    if (!ReadRegularFile(signaturePath, kLargestSignature, signatureBytes)) return {kNotTrusted, -1};
    return VerifyBytes(bytes, signatureBytes, trust);
}

}  // namespace signature
