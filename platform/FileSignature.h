#pragma once
// The signature check of files that came from the server (plug-in libraries,
// installers, the upgrade program) before anything runs, installs or loads
// them. A file is trusted when the detached CMS signature beside it (the
// file's path + ".p7s", DER) verifies its bytes against the maker's CA and
// its signer is one of the maker's code-signing certificates, over a digest
// of SHA-256 or stronger. Revocation is not checked: a signer taken off the
// list is no longer trusted, nothing else withdraws one. Both the CA and
// the list of signer serial numbers come with the installation, never with a
// profile. Only a trusted result gives the caller the checked bytes, as a
// sealed in-memory file: a file swapped or changed on disk after the check is
// never what runs (`fexecve` it, or `dlopen` "/proc/self/fd/N").

#include <filesystem>
#include <string>

namespace signature {

enum EResult : int {
    kTrusted = 0,
    kNotTrusted = 1,   // unsigned, broken, another CA or signer, no code-signing usage
    kUncheckable = 2,  // the installation's CA file or signer list is missing or unreadable
};

struct STrust {
    std::filesystem::path caFile;       // PEM: the maker's CA certificates
    std::filesystem::path signersFile;  // a serial number per line, 32 hex digits ("#" starts a comment)
};

// The trust files in <folder>/trust: ca.pem and signers.txt.
STrust InstalledTrust(const std::filesystem::path& programFolder);

// The trust files the viewer takes, the first of: the folder named by the
// environment variable QVSTATION_TRUST (a run that trusts another archive's
// CA, such as the fixture archive's test CA); <programFolder>/trust when that
// folder exists (a build tree, or a copy unpacked into one folder); the
// site's folder of an installed viewer, <sysconfdir>/qvstation/trust
// (/etc/qvstation/trust for the prefix /usr).
STrust SiteTrust(const std::filesystem::path& programFolder);
// The site's folder of an installed viewer.
std::filesystem::path SiteTrustFolder();

class CCheckedFile {
public:
    CCheckedFile() = default;
    CCheckedFile(EResult result, int fd) : m_result(result), m_fd(fd) {}
    CCheckedFile(CCheckedFile&& other) noexcept;
    CCheckedFile& operator=(CCheckedFile&& other) noexcept;
    CCheckedFile(const CCheckedFile&) = delete;
    CCheckedFile& operator=(const CCheckedFile&) = delete;
    ~CCheckedFile();

    EResult Result() const { return m_result; }
    bool Trusted() const { return m_result == kTrusted && m_fd >= 0; }
    // The checked bytes (read-only, sealed, at offset 0); -1 unless trusted.
    int Descriptor() const { return m_fd; }
    // "/proc/self/fd/N" for loaders that take a path.
    std::filesystem::path ProcPath() const;
    // The checked bytes themselves (empty unless trusted).
    std::string Bytes() const;

private:
    EResult m_result = kNotTrusted;
    int m_fd = -1;
};

// Checks the file (links are not followed). Checks run one at a time.
CCheckedFile VerifyFileSignature(const std::filesystem::path& file, const STrust& trust);

// The same with the signature given as bytes (fuzzing, and files whose
// signature came another way).
CCheckedFile VerifyBytes(const std::string& bytes, const std::string& signature, const STrust& trust);

}  // namespace signature
