/*
 * Computes SHA-256 digests of files through OpenSSL's EVP interface, either over the whole content
 * or over the size and two samples. ReadFile owns the descriptor and Hasher the digest context;
 * both public functions open the file, feed what they read to the hasher in order, and finish with
 * hexDigest. File errors leave through fail, digest errors as std::runtime_error, and the
 * destructors release both resources on the way out.
 */
#include "ZembKit/core/Formatting/ZembChecksum.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The error number arrives as an argument, so building the message here cannot overwrite it before
// strerror reads it.
[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
    throw ZembFileError(what + " " + path.string() + ": " + std::strerror(error));
}

class Hasher {
public:
    Hasher() : context_(EVP_MD_CTX_new()) {
        // If this throws, the destructor of Hasher does not run, but context_ is already
        // constructed and still frees the context.
        if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("SHA-256 is not available");
    }
    void update(const void* data, std::size_t size) {
        if (EVP_DigestUpdate(context_.get(), data, size) != 1)
            throw std::runtime_error("SHA-256 update failed");
    }
    // Ends the digest: EVP allows no further update after the final step, so call this once, after
    // the last update.
    std::string hexDigest() {
        std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1)
            throw std::runtime_error("SHA-256 final failed");
        static constexpr char hex[] = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            // High half first: the byte 0xAF gives "a", then "f". The 32 bytes of SHA-256 make 64
            // digits.
            text += hex[digest[i] >> 4];
            text += hex[digest[i] & 0x0F];
        }
        return text;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

// Closes on every path; a failure to close is ignored.
class ReadFile {
public:
    explicit ReadFile(const fs::path& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        // Throwing from the constructor means the destructor never runs, so close is not called on
        // a negative descriptor.
        if (fd_ < 0)
            fail("Cannot open", path, errno);
    }
    ~ReadFile() { ::close(fd_); }
    // A copy would hold the same descriptor and close it a second time.
    ReadFile(const ReadFile&) = delete;
    ReadFile& operator=(const ReadFile&) = delete;

    // One read of up to `size` bytes; 0 at the end of the file.
    std::size_t read(unsigned char* buffer, std::size_t size) {
        for (;;) {
            ssize_t count = ::read(fd_, buffer, size);
            if (count >= 0)
                return static_cast<std::size_t>(count);
            // A signal that interrupts the read before data arrives is no failure; the same read
            // is tried again.
            if (errno != EINTR)
                fail("Cannot read", path_, errno);
        }
    }
    void seek(std::int64_t offset) {
        if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0)
            fail("Cannot seek in", path_, errno);
    }

private:
    fs::path path_;
    int fd_;
};

// Feeds up to `count` bytes from the current position, fewer at the end of the file.
void hashUpTo(ReadFile& file, Hasher& hasher, std::uint64_t count) {
    // At most 64 KiB, however large the sample. A count of 0 gives an empty buffer, but then the
    // loop does not run.
    std::vector<unsigned char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1 << 16)));
    while (count > 0) {
        std::size_t got =
            file.read(buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size())));
        if (got == 0)
            break;
        hasher.update(buffer.data(), got);
        // A read may return less than was asked for, so only what really arrived is subtracted.
        count -= got;
    }
}

}  // namespace

namespace ZembChecksum {

std::string sha256(const fs::path& path, std::size_t chunkSize) {
    ReadFile file(path);
    Hasher hasher;
    // A chunk of 0 would end the loop at once and give the digest of nothing; a huge one
    // only needs reading in smaller pieces, which gives the same digest.
    std::vector<unsigned char> buffer(std::clamp<std::size_t>(chunkSize, 1, std::size_t{64} << 20));
    for (;;) {
        std::size_t got = file.read(buffer.data(), buffer.size());
        if (got == 0)
            break;
        hasher.update(buffer.data(), got);
    }
    return hasher.hexDigest();
}

std::string partialFingerprint(const fs::path& path, std::uint64_t sampleBytes) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        fail("Cannot inspect", path, errno);
    std::int64_t size = info.st_size;
    ReadFile file(path);
    Hasher hasher;
    std::array<unsigned char, 8> sizeBytes{};
    // Lowest byte first, whatever the machine's byte order: a size of 258 (0x0102) gives 02 01 and
    // six zeros.
    for (std::size_t i = 0; i < sizeBytes.size(); ++i)
        sizeBytes[i] = static_cast<unsigned char>(static_cast<std::uint64_t>(size) >> (8 * i));
    hasher.update(sizeBytes.data(), sizeBytes.size());
    hashUpTo(file, hasher, sampleBytes);
    // A file no larger than the sample has been hashed in full already. With size 100 and
    // sampleBytes 60, bytes 0 to 59 are followed by 40 to 99; the overlap is hashed twice, which
    // is still the same for the same file.
    if (sampleBytes < static_cast<std::uint64_t>(std::max<std::int64_t>(size, 0))) {
        file.seek(size - static_cast<std::int64_t>(sampleBytes));
        hashUpTo(file, hasher, sampleBytes);
    }
    return hasher.hexDigest();
}

}  // namespace ZembChecksum
