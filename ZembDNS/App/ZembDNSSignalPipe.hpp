#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// SIGTERM, SIGINT and SIGHUP as a Qt signal: the handler only writes a byte into a pipe, and the
// event loop reads it, so the program quits through the same steps as its Quit command.
// One per process.
class ZembDNSSignalPipe final : public QObject {
    Q_OBJECT

public:
    explicit ZembDNSSignalPipe(QObject* parent = nullptr);
    ~ZembDNSSignalPipe() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};
