#pragma once

#include <QUuid>
#include <chrono>

#include "ZembKit/core/Suite/ZembSuiteCommandBus.hpp"

// A sibling's command, waiting in the mailbox, that turns the shield off at the program's
// launch: a change the program makes by itself, which another program's hold can keep from
// config.json.
inline bool enqueueShieldOffFromASibling() {
    ZembSuiteCommandEnvelope command;
    command.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    command.timestamp = std::chrono::system_clock::now();
    command.sourceApp = ZembSuiteApp::zembKill;
    command.targetApp = ZembSuiteApp::zembDNS;
    command.kind = ZembSuiteCommandKind::dnsToggleShield;
    command.payload = "off";
    return ZembSuiteCommandBus().enqueue(command);
}
