// Any bytes given as the signature of a file are never trusted: the check
// either refuses them or, were they a real signature, it would need the
// authority's key, which only this process holds and never uses to sign.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileSignature.h"
#include "tests/common/TestCertificates.h"

namespace {

struct STrustFixture {
    STrustFixture() {
        char dir[] = "/tmp/qvsignaturefuzzXXXXXX";
        root = ::mkdtemp(dir);
        std::filesystem::create_directories(root / "trust");
        const STestKeyPair authority = MakeAuthority("Fuzz CA");
        WritePem(authority, root / "trust" / "ca.pem");
        std::ofstream(root / "trust" / "signers.txt") << "815a5a5a5a5a5a5a5a5a5a5a5a5a5a5a\n";
        trust = signature::InstalledTrust(root);
    }
    ~STrustFixture() {
        std::error_code error;
        std::filesystem::remove_all(root, error);
    }
    std::filesystem::path root;
    signature::STrust trust;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static STrustFixture fixture;
    const std::string signatureBytes(reinterpret_cast<const char*>(data), size);
    const signature::CCheckedFile checked = signature::VerifyBytes("plug-in bytes", signatureBytes, fixture.trust);
    if (checked.Result() == signature::kTrusted || checked.Descriptor() >= 0) __builtin_trap();
    return 0;
}
