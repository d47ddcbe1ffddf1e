#pragma once

#include <optional>
#include <string>

#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIInvocation.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandEnvelope.hpp"

// Carries headless suite commands out through the target's command-line tool: which tool
// and which arguments for a command, and the notice a writer posts after changing an
// application's stored data.
namespace ZembSuiteCLIBridge {

// The command line for the envelope, or nothing when its kind has none or an input the
// kind needs is missing. The payload and target name are trimmed first, and empty counts
// as absent. A payload or name that would become an argument of its own and begins with
// "-" gives nothing too: a sibling's tool would read it as an option.
std::optional<ZembSuiteCLIInvocation> invocation(const ZembSuiteCommandEnvelope& envelope);

// "ruv.idazezodu.suite.datachanged." + the application's suite name.
std::string dataChangedNotificationName(ZembSuiteApp app);

// Posts that name as a distributed notification, without object or user info; reports
// nothing.
void postDataChanged(ZembSuiteApp app);

}  // namespace ZembSuiteCLIBridge
