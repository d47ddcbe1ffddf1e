#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "ZembKit/core/Platform/ZembAtomicFile.hpp"
#include "ZembKit/core/Platform/ZembPaths.hpp"
#include "ZembKit/core/Support/ZembClockMath.hpp"
#include "ZembKit/core/Support/ZembUUID.hpp"

namespace fs = std::filesystem;

namespace {

// An envelope is a few hundred bytes; anything near this is not one, and is never read.
constexpr std::size_t envelopeMaxBytes = 64 * 1024;

// Only a plain file of our own is a command: the folder is shared by the whole suite, and a
// link or a foreign file there must not make us read (or block on) something else.
bool isOwnRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

std::optional<std::string> readOwnFile(const fs::path& path) {
    return ZembAtomicFile::readPlainFile(path, envelopeMaxBytes, true);
}

std::optional<ZembSuiteCommandEnvelope> judged(const std::string& bytes, ZembSuiteApp reader,
                                               ZembSuiteCommandBus::TimePoint now, double maxAgeSeconds) {
    auto envelope = ZembSuiteCommandEnvelope::decode(bytes);
    if (!envelope || envelope->targetApp != reader)
        return std::nullopt;
    // Far-past or far-future dates are simply too old or too new, never a wrapped age.
    if (ZembClockMath::secondsApart(envelope->timestamp, now) > maxAgeSeconds)
        return std::nullopt;
    return envelope;
}

}  // namespace

ZembSuiteCommandBus::ZembSuiteCommandBus(const std::optional<fs::path>& baseDirectory)
    : commandsDirectory_(baseDirectory ? *baseDirectory / "Commands"
                                       : ZembPaths::applicationSupportDirectory() / "Zembrakor" /
                                             "SuiteTelemetry" / "Commands") {}

const std::shared_ptr<ZembSuiteCommandBus>& ZembSuiteCommandBus::shared() {
    static const std::shared_ptr<ZembSuiteCommandBus> bus = std::make_shared<ZembSuiteCommandBus>();
    return bus;
}

fs::path ZembSuiteCommandBus::mailboxFile(ZembSuiteApp target) const {
    return commandsDirectory_ / (target.suiteName() + "-cmd.json");
}

bool ZembSuiteCommandBus::enqueue(const ZembSuiteCommandEnvelope& envelope) const {
    try {
        ZembAtomicFile::createFolders(commandsDirectory_, 0700);
        const auto bytes = envelope.encoded();
        if (!bytes)
            return false;
        ZembAtomicFile::write(mailboxFile(envelope.targetApp), *bytes,
                              {.fileMode = 0600, .directoryMode = {}});
        return true;
    } catch (const ZembFileError&) {
        return false;
    }
}

std::optional<ZembSuiteCommandEnvelope> ZembSuiteCommandBus::peekPendingCommand(ZembSuiteApp reader,
                                                                                TimePoint now,
                                                                                double maxAgeSeconds) const {
    const auto bytes = readOwnFile(mailboxFile(reader));
    if (!bytes)
        return std::nullopt;
    return judged(*bytes, reader, now, maxAgeSeconds);
}

std::optional<ZembSuiteCommandEnvelope> ZembSuiteCommandBus::consumePendingCommand(
    ZembSuiteApp reader, TimePoint now, double maxAgeSeconds) const {
    const fs::path slot = mailboxFile(reader);
    struct stat info {};
    if (::lstat(slot.c_str(), &info) != 0 || !isOwnRegularFile(info))
        return std::nullopt;  // missing, or not ours to take: left alone
    const fs::path claimed =
        commandsDirectory_ / ("." + slot.filename().string() + "." + zembMakeUUID() + ".claimed");
    if (::rename(slot.c_str(), claimed.c_str()) != 0) {
        if (errno == ENOENT)
            return std::nullopt;  // another reader took it first
        // It cannot be taken away: judge it where it is; a later consume may see it again.
        return peekPendingCommand(reader, now, maxAgeSeconds);
    }
    // What was claimed is ours to remove whatever it turned out to be: something swapped
    // in between the look and the claim (a pipe, a link, a huge file) is read as nothing.
    const auto bytes = readOwnFile(claimed);
    ::unlink(claimed.c_str());
    if (!bytes)
        return std::nullopt;
    return judged(*bytes, reader, now, maxAgeSeconds);
}
