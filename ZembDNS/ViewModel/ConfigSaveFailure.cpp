/*
 * Turns a failed save into a message by replaying its steps until one fails, with a general I/O
 * error when none does.
 */
#include "ZembDNS/ViewModel/ConfigSaveFailure.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

std::string describeConfigSaveFailure(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return error.message();
    const std::filesystem::path probe = folder / (".zembdns-save-check-" + std::to_string(::getpid()));
    // O_EXCL and O_NOFOLLOW refuse an existing file or link, so the unlink below removes only a
    // file created here.
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return std::system_category().message(errno);
    ::close(descriptor);
    ::unlink(probe.c_str());
    return std::system_category().message(EIO);
}
