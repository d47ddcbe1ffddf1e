#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A throw-away certificate authority (EC P-256 keys) in a fresh temporary folder, and one
// server certificate it signed for one or more host names, 127.0.0.1 and ::1.
// Trust it in a client through SSL_CERT_FILE=caCertificate() or
// SSL_CERT_DIR=caDirectory() (a hashed folder holding only the CA); verification stays on.
// The folder is removed with the object.
class ZembTestCertificateAuthority {
public:
    explicit ZembTestCertificateAuthority(const std::string& hostName = "localhost");
    explicit ZembTestCertificateAuthority(const std::vector<std::string>& hostNames);
    ~ZembTestCertificateAuthority();
    ZembTestCertificateAuthority(const ZembTestCertificateAuthority&) = delete;
    ZembTestCertificateAuthority& operator=(const ZembTestCertificateAuthority&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    std::filesystem::path caCertificate() const { return directory_ / "ca.pem"; }
    std::filesystem::path caDirectory() const { return directory_ / "trusted"; }
    std::filesystem::path serverCertificate() const { return directory_ / "server.pem"; }
    std::filesystem::path serverKey() const { return directory_ / "server.key"; }

private:
    std::filesystem::path directory_;
};
