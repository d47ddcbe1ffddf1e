#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// How the tests start the programs they keep or run (buses, keyrings, X servers, DNS and
// Python peers, the programs under test), so that every one of them ends with the test
// program however that ends (a failed check, an abort, SIGKILL from a time-out) and none
// holds the test's own output, which ctest reads until every writer has closed it.
//
// - The kernel kills each child when the test program goes (PR_SET_PDEATHSIG): the signal
//   follows the thread that forked, so every start forks on one thread that lives as long
//   as the program, whichever thread asked.
// - A child's standard error is a pipe that this program copies to its own standard error:
//   the messages stay in the test's log, and a grandchild that outlives everything holds
//   that pipe, not ctest's.
// - A child inherits no descriptor but its three standard streams.
namespace ZembTestChildProcess {

enum class Errors {
    relayed,  // copied to the test's standard error
    merged,   // into the standard output pipe
};

struct Started {
    pid_t pid = -1;
    int output = -1;  // read end of its standard output (close-on-exec); the caller closes it
};

// Starts argv (argv[0] searched in PATH when it holds no "/") with `environment` laid
// over ours and `standardInput` written to it, then closed (/dev/null without one);
// the caller reaps it. Throws std::runtime_error when it cannot be started.
Started start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
              const std::optional<std::string>& standardInput, Errors errors);

// For a child the test forks itself (one that runs test code without exec, or a QProcess's
// child-process modifier): call it in the child at once, with the test program's pid taken
// before fork(). The child is then killed when the test program ends, and ends at once when
// the program has already gone. Fork on the main thread: the signal comes when the forking
// thread ends. Only async-signal-safe calls.
void endWithParent(pid_t parent);

}  // namespace ZembTestChildProcess
