#pragma once

#include <cstdint>
#include <string>

// How a suite command was delivered.
class ZembSuiteCommandTransport {
public:
    enum class Kind { cli, liveDaemonSilentIPC, guiLaunch, unavailable };

    // By running the target's command-line tool, named by its file name ("zembdns-cli").
    static ZembSuiteCommandTransport cli(std::string binaryName) {
        return {Kind::cli, std::move(binaryName)};
    }
    // Handed silently to the running target through its mailbox.
    static ZembSuiteCommandTransport liveDaemonSilentIPC() { return {Kind::liveDaemonSilentIPC, {}}; }
    // By launching the target, which finds the command in its mailbox.
    static ZembSuiteCommandTransport guiLaunch() { return {Kind::guiLaunch, {}}; }
    static ZembSuiteCommandTransport unavailable() { return {Kind::unavailable, {}}; }

    Kind kind() const { return kind_; }
    const std::string& binaryName() const { return binaryName_; }  // "" unless cli

    bool operator==(const ZembSuiteCommandTransport&) const = default;

private:
    ZembSuiteCommandTransport(Kind kind, std::string binaryName)
        : kind_(kind), binaryName_(std::move(binaryName)) {}

    Kind kind_;
    std::string binaryName_;
};

// What came of one suite command.
struct ZembSuiteCommandResult {
    bool succeeded = false;
    std::int32_t exitCode = 0;  // -1: the run failed or was stopped; 127: no tool
    std::string stdout;         // trimmed
    std::string stderr;         // trimmed, or the failure text
    ZembSuiteCommandTransport transport = ZembSuiteCommandTransport::unavailable();
    std::string summary;  // one line for the user
    std::int32_t signal = 0;      // the signal that ended the tool (exitCode is then its number)
    bool stoppedAtLimit = false;  // the tool ran past its time limit and was stopped

    bool operator==(const ZembSuiteCommandResult&) const = default;
};
