#include "ZembDNS/App/ZembDNSSignalPipe.hpp"

#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <utility>
#include <unistd.h>

namespace {

int pipeEnds[2] = {-1, -1};
// The end of the session (SIGHUP, as a closing terminal or a logout sends it) quits as
// SIGTERM and Ctrl+C do.
constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};
// What each signal did before: put back at the end. A hang-up ignored at start (`nohup`,
// or a parent that wants the program to outlive its terminal) stays ignored.
struct sigaction previousActions[std::size(handledSignals)];
bool installed[std::size(handledSignals)] = {};

void onSignal(int signalNumber) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

}  // namespace

ZembDNSSignalPipe::ZembDNSSignalPipe(QObject* parent) : QObject(parent) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &ZembDNSSignalPipe::drain);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t index = 0; index < std::size(handledSignals); ++index) {
        const int signalNumber = handledSignals[index];
        if (::sigaction(signalNumber, nullptr, &previousActions[index]) != 0)
            continue;
        if (signalNumber == SIGHUP && previousActions[index].sa_handler == SIG_IGN)
            continue;
        installed[index] = ::sigaction(signalNumber, &action, nullptr) == 0;
    }
}

ZembDNSSignalPipe::~ZembDNSSignalPipe() {
    if (pipeEnds[0] < 0)
        return;
    for (std::size_t index = 0; index < std::size(handledSignals); ++index)
        if (std::exchange(installed[index], false))
            ::sigaction(handledSignals[index], &previousActions[index], nullptr);
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

std::string ZembDNSSignalPipe::name(int signalNumber) {
    switch (signalNumber) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signalNumber);
    }
}

void ZembDNSSignalPipe::drain() {
    unsigned char byte = 0;
    while (::read(pipeEnds[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}
