/*
 * Builds a two-level certificate chain in memory and leaves it on disk as PEM files. The
 * constructor makes a self-signed CA, then a server certificate issued by it, and writes both with
 * their keys into a folder from makeTemporaryDirectory(), adding a trust folder that OpenSSL can
 * search by hash. For each certificate the order is fixed: fields and public key, then issuer
 * name, then extensions, then signature, since signing covers all the rest. Every OpenSSL result
 * goes through check(), which turns a failure into an exception, while the unique_ptr aliases free
 * what was made so far.
 */
#include "ZembKit/core/tests/support/ZembTestCertificateAuthority.hpp"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

// Made with the OpenSSL library rather than the openssl tool: tests make a few hundred of
// these per run, and four tool starts each cost more than the tests that use them.

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateFree {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct ExtensionFree {
    void operator()(X509_EXTENSION* extension) const { X509_EXTENSION_free(extension); }
};
// unique_ptr skips its deleter for a null pointer, so a failed fopen never reaches fclose.
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, CertificateFree>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("test certificate: ") + what + " failed");
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EC key generation");
    return key;
}

// A certificate of `key` named `commonName`, valid from now for two days; the caller
// names its issuer, adds extensions and signs it.
Certificate newCertificate(EVP_PKEY* key, const std::string& commonName, std::uint64_t serial) {
    Certificate certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    check(X509_set_version(certificate.get(), X509_VERSION_3) == 1, "version");
    check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(certificate.get()), serial) == 1, "serial");
    check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr, "start");
    // An offset in seconds from now: 2 * 24 * 60 * 60 = 172800.
    check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 2L * 24 * 60 * 60) != nullptr, "end");
    // Points into the certificate, which keeps ownership, so the entry is added in place and the
    // name is not freed here.
    X509_NAME* name = X509_get_subject_name(certificate.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
          "subject");
    // The certificate takes its own reference; the caller still owns and frees `key`. It must be
    // set before addExtensions(), where "hash" is computed from it.
    check(X509_set_pubkey(certificate.get(), key) == 1, "public key");
    return certificate;
}

// Extensions in the openssl tool's configuration syntax, as `openssl req -x509` and
// `openssl x509 -req` write them (key identifiers included).
void addExtensions(X509* certificate, X509* issuer, std::initializer_list<std::pair<int, const char*>> extensions) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
        std::unique_ptr<X509_EXTENSION, ExtensionFree> extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value));
        check(extension != nullptr, value);
        // X509_add_ext stores a copy (-1 appends it), so the unique_ptr still frees the original.
        check(X509_add_ext(certificate, extension.get(), -1) == 1, value);
    }
}

// `write` returns the PEM_write_* result, where 1 means success.
void writePEM(const std::filesystem::path& path, const std::function<int(FILE*)>& write) {
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "w"));
    check(file != nullptr, "opening a PEM file");
    check(write(file.get()) == 1, "writing a PEM file");
}

std::filesystem::path makeTemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zemb-ca-XXXXXX").string();
    // mkdtemp replaces the six X's inside `pattern` itself, so the string returned below is the
    // name of the created folder.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

ZembTestCertificateAuthority::ZembTestCertificateAuthority(const std::string& hostName)
    : ZembTestCertificateAuthority(std::vector<std::string>{hostName}) {}

ZembTestCertificateAuthority::ZembTestCertificateAuthority(const std::vector<std::string>& hostNames)
    : directory_(makeTemporaryDirectory()) {
    std::random_device random;
    // Two 32-bit draws overlap into a value of at most 52 bits, which fits the uint64_t that
    // newCertificate() takes.
    const auto serial = [&random] { return (static_cast<std::uint64_t>(random()) << 20) | random(); };

    // A name of its own: OpenSSL picks an issuer by subject name, so two test CAs trusted
    // together must not share one.
    const Key caKey = newKey();
    const Certificate ca = newCertificate(caKey.get(), "ZembDNS Test CA " + std::to_string(random()), serial());
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    addExtensions(ca.get(), ca.get(),
                  {{NID_subject_key_identifier, "hash"},
                   {NID_authority_key_identifier, "keyid:always"},
                   {NID_basic_constraints, "critical,CA:TRUE"},
                   {NID_key_usage, "critical,keyCertSign,cRLSign"}});
    // X509_sign returns the signature's length, not 1, hence the comparison with 0.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "signing the CA");

    std::string altNames;
    for (const std::string& name : hostNames)
        altNames += "DNS:" + name + ",";
    altNames += "IP:127.0.0.1,IP:::1";
    const Key hostKey = newKey();
    // The first host name also becomes the common name; at(0) throws std::out_of_range for an
    // empty list.
    const Certificate server = newCertificate(hostKey.get(), hostNames.at(0), serial());
    check(X509_set_issuer_name(server.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    addExtensions(server.get(), ca.get(),
                  {{NID_subject_alt_name, altNames.c_str()},
                   {NID_basic_constraints, "critical,CA:FALSE"},
                   {NID_key_usage, "critical,digitalSignature"},
                   {NID_ext_key_usage, "serverAuth"},
                   {NID_subject_key_identifier, "hash"},
                   {NID_authority_key_identifier, "keyid:always"}});
    check(X509_sign(server.get(), caKey.get(), EVP_sha256()) > 0, "signing the server certificate");

    writePEM(caCertificate(), [&](FILE* file) { return PEM_write_X509(file, ca.get()); });
    writePEM(directory_ / "ca.key", [&](FILE* file) {
        return PEM_write_PrivateKey(file, caKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    writePEM(serverCertificate(), [&](FILE* file) { return PEM_write_X509(file, server.get()); });
    writePEM(serverKey(), [&](FILE* file) {
        return PEM_write_PrivateKey(file, hostKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });

    // The hashed folder as `openssl rehash` leaves it: the CA and a link named by its
    // subject's hash.
    std::filesystem::create_directory(caDirectory());
    // Copies the file written above, so the CA's PEM has to be on disk by now.
    std::filesystem::copy_file(caCertificate(), caDirectory() / "ca.pem");
    char hashName[32];
    // OpenSSL looks up an issuer in a hashed folder by file name: eight hex digits of the subject
    // hash, then a counter that starts at 0 for the first certificate with that hash.
    std::snprintf(hashName, sizeof hashName, "%08lx.0", X509_subject_name_hash(ca.get()));
    // The target is relative, so it resolves inside the link's own folder.
    std::filesystem::create_symlink("ca.pem", caDirectory() / hashName);
}

ZembTestCertificateAuthority::~ZembTestCertificateAuthority() {
    // The error_code overload reports failure through `error` rather than by throwing out of a
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
}
