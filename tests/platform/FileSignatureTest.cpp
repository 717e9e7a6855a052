// The signature check of downloaded files, on an authority and signers the
// test makes: only a file signed by a listed code-signing certificate of the
// installed authority is trusted, and only the checked bytes are handed on.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/FileSignature.h"
#include "tests/common/TestCertificates.h"

namespace {

namespace fs = std::filesystem;
using signature::kNotTrusted;
using signature::kTrusted;
using signature::kUncheckable;

// The stream is a temporary that closes at the end of the statement, so the bytes are in the file
// before the caller goes on.
void Write(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Reads by offset with pread and leaves the descriptor's own position alone, so a second call on
// the same descriptor starts at the first byte again. It ends at the end of the file and also on
// an error, such as a descriptor of -1, which gives an empty string.
std::string ReadDescriptor(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = ::pread(fd, buffer, sizeof buffer, off_t(bytes.size()))) > 0) bytes.append(buffer, size_t(n));
    return bytes;
}

// Each test gets a fresh authority and a trust folder of its own, so it may damage or move the
// trust files without disturbing the others.
class FileSignatureTest : public ::testing::Test {
protected:
    FileSignatureTest() : authority(MakeAuthority("Maker CA")) {
        // mkdtemp writes the chosen name over the X's, so this has to be an array and not a
        // pointer to a literal.
        char dir[] = "/tmp/qvsignatureXXXXXX";
        root = ::mkdtemp(dir);
        fs::create_directories(root / "trust");
        WritePem(authority, root / "trust" / "ca.pem");
        listed = std::vector<unsigned char>(16, 0x5a);
        listed[0] = 0x81;  // a high first byte: DER adds a sign byte, the serial is still 16 bytes
        // The comment and the blank line must not spoil the list. The 15-byte serial is listed on
        // purpose: a signer that carries it is refused for its length, not for being absent.
        std::ofstream(root / "trust" / "signers.txt")
            << "# the maker's code-signing certificates\n" << SerialHex(listed) << "\n\n"
            << SerialHex(std::vector<unsigned char>(15, 0x33)) << "\n";
        trust = signature::InstalledTrust(root);
    }
    ~FileSignatureTest() override {
        // The overload with an error code does not throw on a failed removal, which would end the
        // program from a destructor.
        std::error_code error;
        fs::remove_all(root, error);
    }
    // Without an issuer the fixture's authority signs. The defaults describe a signer that passes
    // once its serial is listed, so a test changes just the property it is about.
    STestKeyPair Signer(std::vector<unsigned char> serial, const STestKeyPair* issuer = nullptr,
                        std::string usage = "codeSigning") {
        return MakeCodeSigner("Maker code signing", issuer ? *issuer : authority, std::move(serial),
                              std::move(usage));
    }
    STestKeyPair authority;
    fs::path root;
    std::vector<unsigned char> listed;
    signature::STrust trust;
};

TEST_F(FileSignatureTest, OnlyAListedCodeSigningCertificateOfTheAuthorityIsTrusted) {
    // The literal is split because E is a hex digit and would be read as part of the \x7f escape.
    // The explicit length keeps the bytes after the inner zero; 22 counts the literal's closing
    // zero too.
    const std::string plugin = std::string("\x7f" "ELF plug-in bytes\0\x01\x02", 22);
    STestKeyPair other = MakeAuthority("Other CA");
    std::vector<unsigned char> fifteen(listed.begin() + 1, listed.end());
    std::vector<unsigned char> seventeen = listed;
    seventeen.push_back(0x00);
    std::vector<unsigned char> unlisted = listed;
    // Changes the last byte from 0x5a to 0x5b, so a comparison that stopped one byte early would
    // take this serial for the listed one.
    unlisted[15] ^= 1;
    struct SCase {
        const char* name;
        STestKeyPair signer;
        int result;
    };
    SCase cases[] = {
        {"listed", Signer(listed), kTrusted},
        {"unlisted serial", Signer(unlisted), kNotTrusted},
        // A listed line of 15 bytes, and a 16-byte prefix of a longer serial.
        {"15-byte serial", Signer(std::vector<unsigned char>(15, 0x33)), kNotTrusted},
        {"15 bytes of the listed", Signer(fifteen), kNotTrusted},
        {"17 bytes starting with the listed", Signer(seventeen), kNotTrusted},
        {"no code-signing usage", Signer(listed, nullptr, "serverAuth"), kNotTrusted},
        {"no extended usage", Signer(listed, nullptr, ""), kNotTrusted},
        {"another authority", Signer(listed, &other), kNotTrusted},
    };
    // Each signer signs the same, unchanged bytes, so the certificate alone decides the result.
    // The last three rows carry the listed serial and show that a matching serial is not enough.
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = root / "plugin.so";
        Write(file, plugin);
        // The += appends to a copy of the path and gives plugin.so.p7s, the name the check looks
        // for beside the file.
        Write(fs::path(file) += ".p7s", SignDetached(plugin, c.signer));
        const signature::CCheckedFile checked = signature::VerifyFileSignature(file, trust);
        EXPECT_EQ(checked.Result(), c.result);
        EXPECT_EQ(checked.Trusted(), c.result == kTrusted);
        if (checked.Trusted()) {
            EXPECT_EQ(ReadDescriptor(checked.Descriptor()), plugin);
            EXPECT_TRUE(fs::exists(checked.ProcPath()));
        } else {
            // A refused file hands on no descriptor, so a caller that forgets to look at the
            // result has nothing to open.
            EXPECT_EQ(checked.Descriptor(), -1);
        }
    }
}

TEST_F(FileSignatureTest, ChangedMissingOrLinkedFilesAreNotTrusted) {
    const std::string bytes = "installer bytes";
    const STestKeyPair signer = Signer(listed);
    const fs::path file = root / "tool.bin";
    const fs::path sig = fs::path(file) += ".p7s";
    Write(file, bytes);
    Write(sig, SignDetached(bytes, signer));
    // The untouched pair has to pass first; otherwise the refusals below could come from a broken
    // setup.
    ASSERT_EQ(signature::VerifyFileSignature(file, trust).Result(), kTrusted);
    // A flipped byte of the file, and of the signature.
    std::string flipped = bytes;
    // Turns the t of "installer" into T and keeps the length, so only the content can give the
    // change away.
    flipped[3] ^= 0x20;
    Write(file, flipped);
    EXPECT_EQ(signature::VerifyFileSignature(file, trust).Result(), kNotTrusted);
    // The right bytes go back first, so that the next refusal is due to the signature alone.
    Write(file, bytes);
    std::string badSignature = SignDetached(bytes, signer);
    badSignature[badSignature.size() - 5] ^= 1;
    Write(sig, badSignature);
    EXPECT_EQ(signature::VerifyFileSignature(file, trust).Result(), kNotTrusted);
    // Unsigned, empty path, a link to a signed file.
    fs::remove(sig);
    EXPECT_EQ(signature::VerifyFileSignature(file, trust).Result(), kNotTrusted);
    EXPECT_EQ(signature::VerifyFileSignature({}, trust).Result(), kNotTrusted);
    Write(sig, SignDetached(bytes, signer));
    const fs::path link = root / "link.bin";
    fs::create_symlink(file, link);
    // The link has a valid signature under its own name, which leaves being a link as the only
    // ground for refusal.
    fs::copy_file(sig, fs::path(link) += ".p7s");
    EXPECT_EQ(signature::VerifyFileSignature(link, trust).Result(), kNotTrusted);
    // Garbage as a signature.
    EXPECT_EQ(signature::VerifyBytes(bytes, "not a signature", trust).Result(), kNotTrusted);
}

// Only a digest of SHA-256 or stronger is taken; a weaker one could be
// made to fit other bytes.
TEST_F(FileSignatureTest, OnlyASignatureOverSha256OrStrongerIsTrusted) {
    const std::string bytes = "plug-in";
    const STestKeyPair signer = Signer(listed);
    const struct {
        const char* digest;
        const EVP_MD* md;
        signature::EResult expected;
    } cases[] = {
        {"SHA-1", EVP_sha1(), kNotTrusted},    {"MD5", EVP_md5(), kNotTrusted},
        {"SHA-224", EVP_sha224(), kNotTrusted}, {"SHA-256", EVP_sha256(), kTrusted},
        {"SHA-384", EVP_sha384(), kTrusted},    {"SHA-512", EVP_sha512(), kTrusted},
    };
    for (const auto& c : cases) {
        const std::string signatureBytes = SignDetached(bytes, signer, c.md);
        // An empty signature would be refused as well, and the weak digests would then seem to
        // pass the test without having been tried.
        ASSERT_FALSE(signatureBytes.empty()) << c.digest;
        EXPECT_EQ(signature::VerifyBytes(bytes, signatureBytes, trust).Result(), c.expected) << c.digest;
    }
}

// Where the viewer takes its trust files from: the folder QVSTATION_TRUST
// names, else trust/ beside the program when it exists, else the site's.
TEST_F(FileSignatureTest, TheTrustFilesComeFromTheNamedFolderTheProgramsFolderOrTheSites) {
    // The named folder is not created anywhere in this test: a name in the variable is taken
    // without a look at the disk, whereas trust/ beside the program counts only once it exists.
    const fs::path program = root / "program", named = root / "named";
    fs::create_directories(program);
    // Cleared first, or a value from the environment the tests run in would decide the answers.
    unsetenv("QVSTATION_TRUST");
    EXPECT_EQ(signature::SiteTrust(program).caFile, signature::SiteTrustFolder() / "ca.pem") << "no trust/ beside it";
    EXPECT_EQ(signature::SiteTrust(program).signersFile, signature::SiteTrustFolder() / "signers.txt");
    EXPECT_EQ(signature::SiteTrustFolder().filename(), "trust");
    EXPECT_EQ(signature::SiteTrustFolder().parent_path().filename(), "qvstation");
    fs::create_directories(program / "trust");
    EXPECT_EQ(signature::SiteTrust(program).caFile, program / "trust" / "ca.pem");
    setenv("QVSTATION_TRUST", named.c_str(), 1);
    EXPECT_EQ(signature::SiteTrust(program).caFile, named / "ca.pem");
    EXPECT_EQ(signature::SiteTrust(program).signersFile, named / "signers.txt");
    setenv("QVSTATION_TRUST", "", 1);
    EXPECT_EQ(signature::SiteTrust(program).caFile, program / "trust" / "ca.pem") << "an empty name names nothing";
    unsetenv("QVSTATION_TRUST");
}

TEST_F(FileSignatureTest, WithoutTheInstallationsTrustFilesNothingIsCheckable) {
    const std::string bytes = "plug-in";
    const fs::path file = root / "p.so";
    Write(file, bytes);
    Write(fs::path(file) += ".p7s", SignDetached(bytes, Signer(listed)));
    for (const char* missing : {"ca.pem", "signers.txt"}) {
        SCOPED_TRACE(missing);
        // The file is moved aside and back within the round, so one trust file at a time is gone
        // and the other is in place.
        const fs::path kept = root / "kept";
        fs::rename(root / "trust" / missing, kept);
        // The answer differs from kNotTrusted because the fault lies with the installation, not
        // with the file. The same trust value is used before and after the move, so the trust
        // files are read at each check and not kept from the start.
        EXPECT_EQ(signature::VerifyFileSignature(file, trust).Result(), kUncheckable);
        fs::rename(kept, root / "trust" / missing);
    }
    // An unreadable authority file is no authority.
    Write(root / "trust" / "ca.pem", "not PEM");
    EXPECT_EQ(signature::VerifyFileSignature(file, trust).Result(), kUncheckable);
}

TEST_F(FileSignatureTest, AFileSwappedAfterTheCheckIsNotWhatIsHandedOn) {
    const std::string bytes = "the checked program";
    const fs::path file = root / "qvpatch";
    Write(file, bytes);
    Write(fs::path(file) += ".p7s", SignDetached(bytes, Signer(listed)));
    const signature::CCheckedFile checked = signature::VerifyFileSignature(file, trust);
    ASSERT_TRUE(checked.Trusted());
    // Replaced by another file, and the old one written over in place.
    Write(root / "evil", "something else");
    // The rename makes the path name another file, while the descriptor must still give the bytes
    // that were checked. Code that opened the path again would get the replacement.
    fs::rename(root / "evil", file);
    EXPECT_EQ(ReadDescriptor(checked.Descriptor()), bytes);
    // The checked copy cannot be changed either.
    EXPECT_LT(::pwrite(checked.Descriptor(), "X", 1, 0), 0);
    EXPECT_EQ(ReadDescriptor(checked.Descriptor()), bytes);
}

}  // namespace
