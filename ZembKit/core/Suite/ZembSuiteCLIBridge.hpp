#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ZembKit/core/Suite/ZembSuiteApp.hpp"
#include "ZembKit/core/Suite/ZembSuiteCLIInvocation.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandEnvelope.hpp"
#include "ZembKit/core/Suite/ZembSuiteCommandResult.hpp"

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

// Running the tools. Each run blocks its caller until the tool has ended, so callers run
// it on a worker thread, never on the main thread. The time limit is at least one second
// (not a number counts as one); when it passes, the tool gets SIGTERM, and SIGKILL two
// seconds later if it is still there.

// The envelope's command line run by the tool of the application that carries it out,
// looked for first in `extraSearchDirectories`; nothing when the kind has no command line
// or no tool is found.
std::optional<ZembSuiteCommandResult> runCLI(const ZembSuiteCommandEnvelope& envelope,
                                             const std::vector<std::string>& extraSearchDirectories,
                                             double timeoutSeconds);

// The application's tool run with `arguments`; exit code 127 when it has no tool.
ZembSuiteCommandResult runRawCLI(ZembSuiteApp app, const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& extraSearchDirectories,
                                 double timeoutSeconds);

ZembSuiteCommandResult runExecutable(const std::filesystem::path& executable,
                                     const std::vector<std::string>& arguments, double timeoutSeconds);

// One line for the user from what a tool printed: its JSON "summary", "message" or
// "error"; the item count of a JSON array; else the first non-blank line of standard error
// (of a failed run) or standard output; else "<tool> exited with code N." or
// "<tool> completed.".
std::string extractSummary(std::string_view stdout, std::string_view stderr, std::string_view binaryName,
                           std::int32_t exitCode);

}  // namespace ZembSuiteCLIBridge
