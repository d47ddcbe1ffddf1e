#include "ZembKit/core/tests/support/ZembTestCertificateAuthority.hpp"

#include <stdlib.h>

#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include "ZembKit/core/tests/support/ZembTestDaemon.hpp"

namespace {

void runOpenSSL(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"openssl"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ZembTestRunResult result = zembTestRun(argv);
    if (result.exitCode != 0)
        throw std::runtime_error("openssl " + arguments.front() + " failed: " + result.output);
}

std::filesystem::path makeTemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zemb-ca-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

ZembTestCertificateAuthority::ZembTestCertificateAuthority(const std::string& hostName)
    : ZembTestCertificateAuthority(std::vector<std::string>{hostName}) {}

ZembTestCertificateAuthority::ZembTestCertificateAuthority(const std::vector<std::string>& hostNames)
    : directory_(makeTemporaryDirectory()) {
    const std::string& hostName = hostNames.at(0);
    auto path = [&](const char* name) { return (directory_ / name).string(); };
    const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                            "-nodes"};

    // A name of its own: OpenSSL picks an issuer by subject name, so two test CAs trusted
    // together must not share one.
    std::random_device random;
    const std::string caName = "/CN=ZembDNS Test CA " + std::to_string(random());
    std::vector<std::string> ca = {"req", "-x509"};
    ca.insert(ca.end(), ecKey.begin(), ecKey.end());
    ca.insert(ca.end(),
              {"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", caName, "-addext",
               "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    runOpenSSL(ca);
    std::filesystem::create_directory(caDirectory());
    std::filesystem::copy_file(caCertificate(), caDirectory() / "ca.pem");
    runOpenSSL({"rehash", caDirectory().string()});

    std::vector<std::string> request = {"req", "-new"};
    request.insert(request.end(), ecKey.begin(), ecKey.end());
    request.insert(request.end(),
                   {"-keyout", path("server.key"), "-out", path("server.csr"), "-subj", "/CN=" + hostName});
    runOpenSSL(request);

    {
        std::ofstream extensions(path("server.ext"));
        extensions << "subjectAltName=";
        for (const std::string& name : hostNames)
            extensions << "DNS:" << name << ",";
        extensions << "IP:127.0.0.1,IP:::1\n"
                   << "basicConstraints=critical,CA:FALSE\n"
                   << "keyUsage=critical,digitalSignature\n"
                   << "extendedKeyUsage=serverAuth\n";
    }
    std::string serial = std::to_string((static_cast<unsigned long long>(random()) << 20) | random());
    runOpenSSL({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                "-set_serial", serial, "-days", "2", "-extfile", path("server.ext"), "-out",
                path("server.pem")});
}

ZembTestCertificateAuthority::~ZembTestCertificateAuthority() {
    std::error_code error;
    std::filesystem::remove_all(directory_, error);
}
