#pragma once

#include <cstdint>
#include <string>

// The outcome of one child process. The byte fields hold raw output; the string
// accessors decode it for display.
struct ZembProcessResult {
    // The exit code, or the signal number when a signal ended the child.
    std::int32_t exitCode = 0;
    std::string stdout;
    std::string stderr;
    // The signal that ended the child; 0 when it exited.
    std::int32_t signal = 0;

    // UTF-8 with each invalid sequence (a tail cut inside a character, say) as U+FFFD.
    std::string stdoutString() const;
    std::string stderrString() const;
};
