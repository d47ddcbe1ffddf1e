/*
 * Forks twice and waits only for the short-lived middle child, whose exit code reports whether the
 * second fork worked.
 */
#include "ZembKit/core/Process/ZembDetachedLaunch.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// The first argument has to be a path, since execv() does not search PATH.
bool zembLaunchDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return false;
    // Everything the children need is made before fork: only async-signal-safe calls follow.
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t middle = ::fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        ::setsid();
        // The program is not the leader of the new session, so it cannot gain a controlling
        // terminal by opening one.
        const pid_t program = ::fork();
        if (program == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, STDIN_FILENO);
                ::dup2(null, STDOUT_FILENO);
                ::dup2(null, STDERR_FILENO);
            }
            ::close_range(3, ~0U, 0);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(program < 0 ? 1 : 0);
    }
    int status = 0;
    pid_t waited = 0;
    // A signal can interrupt the wait; giving up then would leave the middle child as a zombie.
    while ((waited = ::waitpid(middle, &status, 0)) < 0 && errno == EINTR) {
    }
    return waited == middle && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
