/*
 * Builds EC P-256 certificates in memory and stores them on disk. MakeCertificate creates the key,
 * fills in the certificate, adds its extensions through AddExtension and signs last. The
 * STestKeyPair it returns owns both OpenSSL objects and can be passed back as the issuer of the
 * next certificate, so an authority has to be made before what it issues. WritePem then writes the
 * certificate and, if a second path is given, the unencrypted key.
 */
#pragma once
// Certificates made by the test with OpenSSL: a test authority, and server
// certificates it (or another authority) issues, written as PEM files.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

struct STestKeyPair {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    STestKeyPair() = default;
    STestKeyPair(const STestKeyPair&) = delete;
    STestKeyPair& operator=(const STestKeyPair&) = delete;
    // The source is emptied, so just one of the two destructors frees the handles.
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
        // The certificate stores its own copy, so ext is still ours to free; -1 appends it after
        // the extensions already there.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// issuer null: self-signed. days: validity from notBeforeDays to notAfterDays
// relative to now. altNames: "IP:127.0.0.1" or "DNS:other.example".
inline STestKeyPair MakeCertificate(const std::string& commonName, const STestKeyPair* issuer, bool authority,
                                    long notBeforeDays, long notAfterDays, const std::string& altNames, long serial) {
    STestKeyPair pair;
    pair.key = EVP_EC_gen("P-256");
    pair.cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(pair.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(pair.cert), serial);
    // Days become seconds, and negative values lie in the past: -10 and -1 give a certificate that
    // expired yesterday.
    X509_gmtime_adj(X509_getm_notBefore(pair.cert), notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(pair.cert), notAfterDays * 86400);
    X509_set_pubkey(pair.cert, pair.key);
    X509_NAME* name = X509_get_subject_name(pair.cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("qvstation tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert : pair.cert;
    // A self-signed certificate copies its own subject here, so the subject entries must be
    // complete first.
    X509_set_issuer_name(pair.cert, X509_get_subject_name(issuerCert));
    if (authority) {
        AddExtension(pair.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(pair.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(pair.cert, issuerCert, NID_basic_constraints, "CA:FALSE");
        AddExtension(pair.cert, issuerCert, NID_ext_key_usage, "serverAuth");
        if (!altNames.empty()) AddExtension(pair.cert, issuerCert, NID_subject_alt_name, altNames.c_str());
    }
    // The signature covers all fields and extensions set above, so it has to come last.
    X509_sign(pair.cert, issuer ? issuer->key : pair.key, EVP_sha256());
    return pair;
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
