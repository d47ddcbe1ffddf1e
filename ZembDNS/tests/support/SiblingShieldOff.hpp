#pragma once

#include <QProcessEnvironment>
#include <QUuid>
#include <chrono>
#include <cstdlib>
#include <string>

#include "ZembKit/core/Platform/ZembDistributedNotificationCenter.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"

// A sibling's command that turns the shield off: a change the program makes by itself,
// which another program's hold can keep from config.json. Handed over as a sibling does,
// into the mailbox and then the wake-up, once the program has logged its launch (it listens
// right after): the program takes only a fresh command, and a loaded machine may take
// longer than that to start it. Empty when both went out; otherwise what failed.
inline std::string handShieldOffFromASibling(const QProcessEnvironment& program) {
    // The wake-up goes out on this process's session bus, which must be the program's.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string programAddress = program.value("DBUS_SESSION_BUS_ADDRESS").toStdString();
    if (!address || programAddress != address)
        return "the program listens on another bus (" + programAddress + ")";
    ZembSuiteCommandEnvelope command;
    command.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    command.timestamp = std::chrono::system_clock::now();
    command.sourceApp = ZembSuiteApp::zembKill;
    command.targetApp = ZembSuiteApp::zembDNS;
    command.kind = ZembSuiteCommandKind::dnsToggleShield;
    command.payload = "off";
    if (!ZembSuiteCommandBus().enqueue(command))
        return "the command is not in the mailbox";
    // Before the program listens its first look at the mailbox takes the command; after,
    // this wake-up does.
    if (!ZembDistributedNotificationCenter::defaultCenter().post(
            ZembSuiteCommandBus::notificationName(ZembSuiteApp::zembDNS)))
        return "the wake-up could not be posted";
    return "";
}
