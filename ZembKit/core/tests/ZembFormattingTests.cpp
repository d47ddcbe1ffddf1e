/*
 * Checks the texts for sizes, rates, durations, savings and CSV fields against tables of expected
 * strings, and file digests against the sha256sum tool. The formatter tests are plain calls, but
 * the size, rate and duration tables run once per locale, and the locale is state of the whole
 * process. The checksum tests write files into a temporary home, hash them with the library and
 * compare the result with an independent digest, so sha256sum must be on the PATH.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>

#include "ZembKit/core/Formatting/ZembByteFormatter.hpp"
#include "ZembKit/core/Formatting/ZembChecksum.hpp"
#include "ZembKit/core/tests/support/ZembTemporaryHome.hpp"
#include "ZembKit/core/tests/support/ZembTestFiles.hpp"

namespace fs = std::filesystem;

namespace {

// The C locale, then two with a decimal comma: the texts must not change.
const char* const locales[] = {"C", "de_DE.UTF-8", "tr_TR.UTF-8"};

// setlocale acts on the whole process, so the destructor goes back to "C" however the test ends;
// otherwise later tests would run with a decimal comma.
class LocaleGuard {
public:
    ~LocaleGuard() { std::setlocale(LC_ALL, "C"); }
};

// The checksum as the coreutils tool computes it.
std::string sha256sum(const fs::path& file) {
    // The single quotes keep a path with spaces together as one shell argument.
    std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    // The tool prints 64 hex digits and then the file name, so reading 64 bytes leaves just the
    // digest. If the tool fails, the string comes out shorter.
    char buffer[65] = {};
    std::size_t count = std::fread(buffer, 1, 64, pipe);
    ::pclose(pipe);
    return std::string(buffer, count);
}

// The standard fixes the output sequence of mt19937, so the same size and seed give the same bytes
// on every run and platform.
std::string pseudoRandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// Shifting the unsigned value puts the lowest byte first whatever the byte order of the host: 100
// becomes 0x64 followed by seven zero bytes.
std::string littleEndian64(std::int64_t value) {
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i));
    return bytes;
}

}  // namespace

TEST(ZembByteFormatter, FormatsTheSameUnderEveryLocale) {
    LocaleGuard guard;
    for (const char* locale : locales) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            ADD_FAILURE() << locale << " is not installed (scripts/setup.sh --tests generates it)";
            continue;
        }
        SCOPED_TRACE(locale);

        // Units step by 1000, with one decimal for KB and MB and two for GB and TB. The unit is
        // chosen before rounding, so 999'999 stays in KB and rounds to "1000.0 KB" instead of
        // moving up to "1.0 MB". TB is the last unit, hence the long number for the largest value.
        const std::pair<std::int64_t, const char*> sizes[] = {
            {-5, "0 B"},
            {0, "0 B"},
            {999, "999 B"},
            {1'000, "1.0 KB"},
            {1'500, "1.5 KB"},
            {999'999, "1000.0 KB"},
            {1'500'000, "1.5 MB"},
            {999'999'999, "1000.0 MB"},
            {2'500'000'000, "2.50 GB"},
            {3'000'000'000'000, "3.00 TB"},
            {std::numeric_limits<std::int64_t>::max(), "9223372.04 TB"},
        };
        for (auto [bytes, text] : sizes)
            EXPECT_EQ(ZembByteFormatter::format(bytes), text) << bytes;

        // Below 1000 the rate is rounded to a whole number but keeps its unit, so 999.5 reads
        // "1000 B/s". Negative and NaN rates count as zero.
        const std::pair<double, const char*> rates[] = {
            {999.4, "999 B/s"}, {999.5, "1000 B/s"}, {1500, "1.5 KB/s"},      {2e6, "2.0 MB/s"},
            {2e9, "2.00 GB/s"}, {-1, "0 B/s"},       {std::nan(""), "0 B/s"},
        };
        for (auto [rate, text] : rates)
            EXPECT_EQ(ZembByteFormatter::formatRate(rate), text) << rate;

        // Rounding to whole seconds comes before the split into fields: 59.5 becomes 60 and reads
        // "01:00", never "00:60". Hours appear from 3600 seconds on, without padding. A huge value
        // is capped at the int64 maximum, 9223372036854775807 seconds, which is 2562047788015215
        // hours, 30 minutes and 7 seconds.
        const std::pair<double, const char*> durations[] = {
            {59.4, "00:59"},         {59.5, "01:00"},
            {0.5, "00:01"},          {3599, "59:59"},
            {3599.5, "1:00:00"},     {3600, "1:00:00"},
            {360000, "100:00:00"},   {-3, "00:00"},
            {std::nan(""), "00:00"}, {1e300, "2562047788015215:30:07"},
        };
        for (auto [seconds, text] : durations)
            EXPECT_EQ(ZembByteFormatter::formatDuration(seconds), text) << seconds;
    }
}

TEST(ZembByteFormatter, SavingsPercent) {
    // The share saved is (200 - 50) / 200, or 75 percent. An original size of zero or less gives 0
    // instead of a division, and a result that grew gives a negative percentage.
    EXPECT_DOUBLE_EQ(ZembByteFormatter::savingsPercent(200, 50), 75);
    EXPECT_DOUBLE_EQ(ZembByteFormatter::savingsPercent(0, 10), 0);
    EXPECT_DOUBLE_EQ(ZembByteFormatter::savingsPercent(-5, 1), 0);
    EXPECT_DOUBLE_EQ(ZembByteFormatter::savingsPercent(100, 150), -50);
    // The difference of these two extremes does not fit in an int64, so it must not be computed in
    // that type.
    EXPECT_TRUE(std::isfinite(ZembByteFormatter::savingsPercent(std::numeric_limits<std::int64_t>::max(),
                                                                std::numeric_limits<std::int64_t>::min())));
}

TEST(ZembByteFormatter, CsvFieldsAreQuotedAndDefused) {
    // Each field is quoted and its inner quotes are doubled. A spreadsheet may run text starting
    // with =, +, -, @, tab or carriage return as a formula, so an apostrophe goes in front. Just
    // the first character counts: "a=b" gets none.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "\"abc\""},
        {"", "\"\""},
        {"=SUM(A1:A9)", "\"'=SUM(A1:A9)\""},
        {"+1", "\"'+1\""},
        {"-1", "\"'-1\""},
        {"@cmd", "\"'@cmd\""},
        {"\tx", "\"'\tx\""},
        {"\r\nx", "\"'\r\nx\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=\"x\"", "\"'=\"\"x\"\"\""},
        {"a=b", "\"a=b\""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(ZembByteFormatter::csvSafeField(input), expected) << input;
}

TEST(ZembChecksum, Sha256MatchesCoreutils) {
    ZembTemporaryHome home;
    fs::path file = home.path() / "big.bin";
    writeFile(file, pseudoRandomBytes((5 << 20) + 123, 7));
    std::string expected = sha256sum(file);
    // Stops here if the tool gave no full digest, so that its absence is not mistaken for a wrong
    // checksum.
    ASSERT_EQ(expected.size(), 64u);
    // 4093 puts chunk borders at odd places within the 64-byte blocks of SHA-256, 65536 leaves a
    // last piece of 123 bytes, and 8 MiB is larger than the whole file. The digest must not depend
    // on the chunk size.
    for (std::size_t chunk : {std::size_t{4093}, std::size_t{1} << 16, std::size_t{8} << 20})
        EXPECT_EQ(ZembChecksum::sha256(file, chunk), expected) << chunk;

    fs::path empty = home.path() / "empty";
    writeFile(empty, "");
    EXPECT_EQ(ZembChecksum::sha256(empty, 0),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    fs::path small = home.path() / "small";
    writeFile(small, "abc");
    EXPECT_EQ(ZembChecksum::sha256(small, 0),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
        << "a chunk size of 0 still reads the file";

    EXPECT_THROW(ZembChecksum::sha256(home.path() / "missing", 4096), ZembFileError);
    EXPECT_THROW(ZembChecksum::sha256(home.path(), 4096), ZembFileError);
}

TEST(ZembChecksum, PartialFingerprintHashesSizeHeadAndTail) {
    ZembTemporaryHome home;
    struct Case {
        std::size_t size;
        std::uint64_t sample;
        // The tail is the last `sample` bytes and may overlap the head: for size 100 and sample 64
        // it starts at 36, so bytes 36 to 63 are hashed twice. A file no longer than the sample
        // has no tail.
        std::size_t tailStart;  // size means no tail
    };
    const Case cases[] = {
        {10, 64, 10}, {64, 64, 64}, {100, 64, 36}, {100000, 4096, 100000 - 4096}, {0, 64, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        std::string content = pseudoRandomBytes(c.size, static_cast<unsigned>(c.size));
        fs::path file = home.path() / "sample.bin";
        writeFile(file, content);
        // Rebuilds the hashed input by hand: eight bytes of size, the head, then the tail. substr
        // stops at the end of the content, so a 10-byte file with a sample of 64 contributes 10
        // bytes.
        std::string hashed = littleEndian64(static_cast<std::int64_t>(c.size)) + content.substr(0, c.sample) +
                             (c.tailStart < c.size ? content.substr(c.tailStart) : std::string());
        fs::path reference = home.path() / "reference.bin";
        writeFile(reference, hashed);
        EXPECT_EQ(ZembChecksum::partialFingerprint(file, c.sample), sha256sum(reference));
    }

    // Byte 5000 lies between the head (0 to 1023) and the tail (from 8976), so the fingerprints
    // agree though the files differ. Equal fingerprints therefore only suggest equal files; the
    // full digest decides.
    std::string a = pseudoRandomBytes(10000, 1), b = a;
    b[5000] = static_cast<char>(b[5000] ^ 0x55);
    writeFile(home.path() / "a", a);
    writeFile(home.path() / "b", b);
    EXPECT_EQ(ZembChecksum::partialFingerprint(home.path() / "a", 1024),
              ZembChecksum::partialFingerprint(home.path() / "b", 1024));
    EXPECT_NE(ZembChecksum::sha256(home.path() / "a", 4096), ZembChecksum::sha256(home.path() / "b", 4096));

    EXPECT_THROW(ZembChecksum::partialFingerprint(home.path() / "missing", 64), ZembFileError);
}
