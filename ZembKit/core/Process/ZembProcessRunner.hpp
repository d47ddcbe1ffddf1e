#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZembKit/core/Process/ZembProcessCancellation.hpp"
#include "ZembKit/core/Process/ZembProcessError.hpp"
#include "ZembKit/core/Process/ZembProcessResult.hpp"

// Runs one external tool and waits for it.
namespace ZembProcessRunner {

// Output kept per stream; older bytes are dropped silently.
inline constexpr std::size_t tailLimit = 32768;

// Starts `executable` with `arguments` (no shell, standard input from /dev/null), blocks
// until it has exited and its output is drained, and returns its status and output.
// A non-zero exit or a signal is a result, not an error.
//
// - environment: absent inherits ours unchanged; present overlays its entries on ours.
// - captureFullStdout: keep all of standard output instead of its last `tailLimit` bytes
//   (standard error is always cut).
// - cancellation: cancelling ends the child with SIGTERM; run then waits for it, drains
//   its output and throws ZembProcessError::cancelled(). The child leads a process group
//   of its own, and the signal goes to the whole group: what a script started ends too.
// - onOutput: called with each chunk of either stream that is valid UTF-8 on its own,
//   live from a background thread; the rest of standard output found after the exit is
//   passed on the calling thread, the rest of standard error is only captured.
//
// Throws std::system_error with the platform's code when the child cannot be launched
// (no such file, not executable, missing working directory), and std::invalid_argument
// for texts a child process cannot receive (a NUL byte, an environment name with "=").
ZembProcessResult run(const std::filesystem::path& executable, const std::vector<std::string>& arguments = {},
                      const std::optional<std::filesystem::path>& workingDirectory = std::nullopt,
                      const std::optional<std::map<std::string, std::string>>& environment = std::nullopt,
                      bool captureFullStdout = false,
                      const std::shared_ptr<ZembProcessCancellation>& cancellation = nullptr,
                      const std::function<void(const std::string&)>& onOutput = nullptr);

}  // namespace ZembProcessRunner
