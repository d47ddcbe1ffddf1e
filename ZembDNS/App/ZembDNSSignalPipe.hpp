#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>
#include <string>

// SIGTERM, SIGINT and SIGHUP as a Qt signal: the handler only writes a byte into a pipe, and the
// event loop reads it, so the program quits through the same steps as its Quit command.
// A SIGHUP ignored when the program starts (`nohup zembdns-app &`) stays ignored. One per
// process; at its end each signal does again what it did before.
class ZembDNSSignalPipe final : public QObject {
    Q_OBJECT

public:
    explicit ZembDNSSignalPipe(QObject* parent = nullptr);
    ~ZembDNSSignalPipe() override;

    // "SIGTERM", "SIGINT", "SIGHUP".
    static std::string name(int signalNumber);

signals:
    void terminationRequested(int signalNumber);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};
