#pragma once
// TEST certificates made with OpenSSL, for the tests and the fixture
// archive only: a test authority, and server and code-signing certificates
// it (or another authority) issues, written as PEM files. Nothing here is
// for real use.

#include <openssl/bn.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

struct STestKeyPair {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STestKeyPair() = default;
    STestKeyPair(const STestKeyPair&) = delete;
    STestKeyPair& operator=(const STestKeyPair&) = delete;
    STestKeyPair(STestKeyPair&& o) noexcept : key(o.key), cert(o.cert) { o.key = nullptr; o.cert = nullptr; }
    ~STestKeyPair() {
        if (cert) X509_free(cert);
        if (key) EVP_PKEY_free(key);
    }
};

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// What a test certificate is: issuer null for a self-signed one; validity
// from notBeforeDays to notAfterDays relative to now; the serial number's
// bytes (most significant first; empty: `serial`); the extended key usage
// of an end certificate ("serverAuth", "codeSigning", empty for none);
// altNames: "IP:127.0.0.1" or "DNS:other.example".
struct STestCertificateSpec {
    std::string commonName;
    const STestKeyPair* issuer = nullptr;
    bool authority = false;
    long notBeforeDays = -1, notAfterDays = 30;
    long serial = 1;
    std::vector<unsigned char> serialBytes;
    std::string extendedUsage = "serverAuth";
    std::string altNames;
};

inline STestKeyPair MakeCertificate(const STestCertificateSpec& spec) {
    STestKeyPair pair;
    pair.key = EVP_EC_gen("P-256");
    pair.cert = X509_new();
    X509_set_version(pair.cert, 2);
    if (spec.serialBytes.empty()) {
        ASN1_INTEGER_set(X509_get_serialNumber(pair.cert), spec.serial);
    } else {
        BIGNUM* number = BN_bin2bn(spec.serialBytes.data(), int(spec.serialBytes.size()), nullptr);
        BN_to_ASN1_INTEGER(number, X509_get_serialNumber(pair.cert));
        BN_free(number);
    }
    X509_gmtime_adj(X509_getm_notBefore(pair.cert), spec.notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(pair.cert), spec.notAfterDays * 86400);
    X509_set_pubkey(pair.cert, pair.key);
    X509_NAME* name = X509_get_subject_name(pair.cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qvstation tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1, -1, 0);
    X509* issuerCert = spec.issuer ? spec.issuer->cert : pair.cert;
    X509_set_issuer_name(pair.cert, X509_get_subject_name(issuerCert));
    if (spec.authority) {
        AddExtension(pair.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(pair.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(pair.cert, issuerCert, NID_basic_constraints, "CA:FALSE");
        if (!spec.extendedUsage.empty())
            AddExtension(pair.cert, issuerCert, NID_ext_key_usage, spec.extendedUsage.c_str());
        if (!spec.altNames.empty()) AddExtension(pair.cert, issuerCert, NID_subject_alt_name, spec.altNames.c_str());
    }
    X509_sign(pair.cert, spec.issuer ? spec.issuer->key : pair.key, EVP_sha256());
    return pair;
}

inline STestKeyPair MakeCertificate(const std::string& commonName, const STestKeyPair* issuer, bool authority,
                                    long notBeforeDays, long notAfterDays, const std::string& altNames, long serial) {
    STestCertificateSpec spec;
    spec.commonName = commonName;
    spec.issuer = issuer;
    spec.authority = authority;
    spec.notBeforeDays = notBeforeDays;
    spec.notAfterDays = notAfterDays;
    spec.altNames = altNames;
    spec.serial = serial;
    return MakeCertificate(spec);
}

inline STestKeyPair MakeAuthority(const std::string& commonName) {
    STestCertificateSpec spec;
    spec.commonName = commonName;
    spec.authority = true;
    return MakeCertificate(spec);
}

// usage: the extended key usage ("codeSigning"; empty for none).
inline STestKeyPair MakeCodeSigner(const std::string& commonName, const STestKeyPair& issuer,
                                   std::vector<unsigned char> serial, std::string usage = "codeSigning") {
    STestCertificateSpec spec;
    spec.commonName = commonName;
    spec.issuer = &issuer;
    spec.serialBytes = std::move(serial);
    spec.extendedUsage = std::move(usage);
    return MakeCertificate(spec);
}

inline void WritePem(const STestKeyPair& pair, const std::filesystem::path& certFile,
                     const std::filesystem::path& keyFile = {}) {
    if (FILE* f = std::fopen(certFile.c_str(), "w")) {
        PEM_write_X509(f, pair.cert);
        std::fclose(f);
    }
    if (!keyFile.empty())
        if (FILE* f = std::fopen(keyFile.c_str(), "w")) {
            PEM_write_PrivateKey(f, pair.key, nullptr, nullptr, 0, nullptr, nullptr);
            std::fclose(f);
        }
}

// A detached DER signature (CMS) of `bytes` by `signer`, as the maker signs
// what the archive hands out.
// `digest`: the message digest (null: OpenSSL's default, SHA-256).
inline std::string SignDetached(const std::string& bytes, const STestKeyPair& signer, const EVP_MD* digest = nullptr) {
    BIO* content = BIO_new_mem_buf(bytes.data(), int(bytes.size()));
    CMS_ContentInfo* cms = nullptr;
    if (digest) {
        cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_DETACHED | CMS_BINARY | CMS_PARTIAL);
        CMS_add1_signer(cms, signer.cert, signer.key, digest, CMS_BINARY);
        CMS_final(cms, content, nullptr, CMS_DETACHED | CMS_BINARY);
    } else {
        cms = CMS_sign(signer.cert, signer.key, nullptr, content, CMS_DETACHED | CMS_BINARY);
    }
    BIO_free(content);
    BIO* out = BIO_new(BIO_s_mem());
    i2d_CMS_bio(out, cms);
    CMS_ContentInfo_free(cms);
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string der(data, size_t(size));
    BIO_free(out);
    return der;
}

// A serial number as the signer list holds it: lower-case hex digits.
inline std::string SerialHex(const std::vector<unsigned char>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// An installation's trust files in `folder`/trust: the authority and the
// one listed signer serial.
inline void WriteTestTrust(const std::filesystem::path& folder, const STestKeyPair& authority,
                           const std::vector<unsigned char>& serial) {
    std::filesystem::create_directories(folder / "trust");
    WritePem(authority, folder / "trust" / "ca.pem");
    std::ofstream(folder / "trust" / "signers.txt") << SerialHex(serial) << "\n";
}
