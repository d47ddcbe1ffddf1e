#include "ZembDNS/App/ZembDNSSingleInstance.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int handOverTimeoutMs = 25000;  // the running program may be busy saving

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
    if (::flock(lockDescriptor_, LOCK_EX | LOCK_NB) != 0) {
        ::close(lockDescriptor_);
        lockDescriptor_ = -1;
        failure_ = "another ZembDNS holds " + path.string();
        return false;
    }
    return true;
}

ZembDNSSingleInstance::Claim ZembDNSSingleInstance::claim(const QStringList& urls) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return takeLock() ? Claim::owner : Claim::failed;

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

    QDBusMessage call;
    if (urls.isEmpty()) {
        call = QDBusMessage::createMethodCall(busName, objectPath, "org.freedesktop.Application", "Activate");
        call << QVariantMap();
    } else {
        call = QDBusMessage::createMethodCall(busName, objectPath, "org.freedesktop.Application", "Open");
        call << urls << QVariantMap();
    }
    const QDBusMessage answer = bus.call(call, QDBus::Block, handOverTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        failure_ = "the running ZembDNS did not answer: " + answer.errorMessage().toStdString();
        return Claim::failed;
    }
    return Claim::handedOver;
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
