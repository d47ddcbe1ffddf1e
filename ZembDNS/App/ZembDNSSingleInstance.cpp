#include "ZembDNS/App/ZembDNSSingleInstance.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int handOverTimeoutMs = 25000;  // the running program may be busy saving
// What an ending owner writes into its lock file.
constexpr char endingMark[] = "ending\n";

}  // namespace

ZembDNSSingleInstance::ZembDNSSingleInstance(QObject* parent) : QObject(parent) {}

ZembDNSSingleInstance::~ZembDNSSingleInstance() {
    if (ownsName_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath);
        bus.unregisterService(busName);
    }
    if (lockDescriptor_ >= 0)
        ::close(lockDescriptor_);  // releases the lock
}

std::filesystem::path ZembDNSSingleInstance::lockFile() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return std::filesystem::path(runtime) / "ruv.idazezodu.zembdns.lock";
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::temp_directory_path(error);
    return (error ? std::filesystem::path("/tmp") : temporary) /
           ("ruv.idazezodu.zembdns-" + std::to_string(::getuid()) + ".lock");
}

bool ZembDNSSingleInstance::takeLock() {
    const std::filesystem::path path = lockFile();
    // No symbolic links: in a shared temporary folder another user could plant one.
    lockDescriptor_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockDescriptor_ < 0) {
        failure_ = "cannot open the lock file " + path.string();
        return false;
    }
    while (::flock(lockDescriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        // An owner that is ending lets go when its process ends: wait for it, however long.
        if (errno == EWOULDBLOCK && lockMarkedEnding()) {
            int taken = -1;
            do
                taken = ::flock(lockDescriptor_, LOCK_EX);
            while (taken != 0 && errno == EINTR);
            if (taken == 0)
                break;
        }
        ::close(lockDescriptor_);
        lockDescriptor_ = -1;
        failure_ = "another ZembDNS holds " + path.string();
        return false;
    }
    // A mark an ending owner left is not this program's.
    (void)!::ftruncate(lockDescriptor_, 0);
    return true;
}

bool ZembDNSSingleInstance::lockMarkedEnding() const {
    char contents[sizeof endingMark] = {};
    const ssize_t read = ::pread(lockDescriptor_, contents, sizeof contents - 1, 0);
    return read == static_cast<ssize_t>(sizeof endingMark - 1) && std::string_view(contents) == endingMark;
}

void ZembDNSSingleInstance::standDown() {
    // Without the mark a launch meanwhile would take this program for a running one.
    if (lockDescriptor_ >= 0)
        (void)!::pwrite(lockDescriptor_, endingMark, sizeof endingMark - 1, 0);
    if (ownsName_) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(objectPath);
        bus.unregisterService(busName);
        ownsName_ = false;
    }
}

ZembDNSSingleInstance::Claim ZembDNSSingleInstance::claim(const QStringList& urls) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return takeLock() ? Claim::owner : Claim::failed;

    // Each turn either owns, hands over, or finds the owner it asked gone or ending.
    for (;;) {
        if (!bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots)) {
            failure_ = "cannot export " + std::string(objectPath) + " on the session bus";
            return Claim::failed;
        }
        const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
            bus.interface()->registerService(busName, QDBusConnectionInterface::DontQueueService,
                                             QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            ownsName_ = true;
            // The lock also guards against a program of ours that runs without the bus.
            if (takeLock())
                return Claim::owner;
            bus.unregisterObject(objectPath);
            bus.unregisterService(busName);
            ownsName_ = false;
            return Claim::failed;
        }
        bus.unregisterObject(objectPath);

        // Asked by its own connection's name, so that its end is told from a refusal.
        const QDBusReply<QString> owner = bus.interface()->serviceOwner(busName);
        if (!owner.isValid())
            continue;  // gone meanwhile
        QDBusMessage call;
        if (urls.isEmpty()) {
            call = QDBusMessage::createMethodCall(owner.value(), objectPath, "org.freedesktop.Application", "Activate");
            call << QVariantMap();
        } else {
            call = QDBusMessage::createMethodCall(owner.value(), objectPath, "org.freedesktop.Application", "Open");
            call << urls << QVariantMap();
        }
        const QDBusMessage answer = bus.call(call, QDBus::Block, handOverTimeoutMs);
        if (answer.type() != QDBusMessage::ErrorMessage)
            return Claim::handedOver;
        // An owner that gave the name up was ending: its successor, or this program, serves.
        const QDBusReply<QString> now = bus.interface()->serviceOwner(busName);
        if (now.isValid() && now.value() == owner.value()) {
            failure_ = "the running ZembDNS did not answer: " + answer.errorMessage().toStdString();
            return Claim::failed;
        }
    }
}

bool ZembDNSSingleInstance::callerIsSameUser() {
    if (!calledFromDBus())
        return true;
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == ::getuid())
        return true;
    sendErrorReply(QDBusError::AccessDenied, "ZembDNS takes requests only from its own user");
    return false;
}

void ZembDNSSingleInstance::Activate(const QVariantMap&) {
    if (callerIsSameUser())
        emit reopenRequested();
}

void ZembDNSSingleInstance::Open(const QStringList& uris, const QVariantMap&) {
    if (callerIsSameUser())
        emit openRequested(uris);
}

void ZembDNSSingleInstance::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {
    // No named actions: an action request counts as a reopen.
    if (callerIsSameUser())
        emit reopenRequested();
}
