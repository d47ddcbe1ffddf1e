#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <filesystem>
#include <optional>
#include <string>

// One running ZembDNS per user session. The first program owns the session-bus name
// ruv.idazezodu.zembdns and answers org.freedesktop.Application at its object path
// (Activate: reopen; Open: URL commands); a later launch hands its URLs, or a plain
// reopen, to that owner and ends. Without a session bus a lock file in the runtime folder
// keeps a second program from starting a second forwarder. Calls are accepted only from
// a sender running as our own user.
//
// A program that is ending (its saves may wait for another program's hold on the
// configuration) gives the name up at once and marks its lock as ending, keeping the lock
// itself until it is gone: a launch meanwhile does not hand its request to a program that
// will never act on it, but waits for that program's end and then runs the shield itself.
class ZembDNSSingleInstance final : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static constexpr char busName[] = "ruv.idazezodu.zembdns";
    static constexpr char objectPath[] = "/ruv/idazezodu/zembdns";

    enum class Claim {
        owner,       // this program runs the shield
        handedOver,  // the running program took the request; end with 0
        failed,      // another program runs but could not be reached; end without serving
    };

    explicit ZembDNSSingleInstance(QObject* parent = nullptr);
    ~ZembDNSSingleInstance() override;

    // Takes the name (and the lock), or hands `urls` (empty: a reopen) to the running one.
    // An owner that is ending is waited for, for as long as it runs; then this one owns.
    Claim claim(const QStringList& urls);
    // The program ends: the name goes now, the lock with the process.
    void standDown();
    // What went wrong in claim(), for the log.
    const std::string& failure() const { return failure_; }

    // The lock file used without a session bus: $XDG_RUNTIME_DIR/ruv.idazezodu.zembdns.lock,
    // else a per-user file in the temporary folder.
    static std::filesystem::path lockFile();

public slots:
    Q_SCRIPTABLE void Activate(const QVariantMap& platformData);
    Q_SCRIPTABLE void Open(const QStringList& uris, const QVariantMap& platformData);
    Q_SCRIPTABLE void ActivateAction(const QString& actionName, const QVariantList& parameter,
                                     const QVariantMap& platformData);

signals:
    void reopenRequested();
    void openRequested(const QStringList& urls);

private:
    bool callerIsSameUser();
    bool takeLock();
    bool lockMarkedEnding() const;

    int lockDescriptor_ = -1;
    bool ownsName_ = false;
    std::string failure_;
};
