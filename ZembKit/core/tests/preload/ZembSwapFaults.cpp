// Preloaded into a program under test (LD_PRELOAD) to make its file swaps fail, or to end it
// between two of them, at chosen points. ZEMB_TEST_SWAP_PLAN lists what the program's
// successive renameat2 calls with RENAME_EXCHANGE meet, separated by commas: "pass" (the
// swap is made), "kill" (the process ends with SIGKILL before it) or an errno number (the
// call fails with it). Calls beyond the list, and every other renameat2, pass.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);

std::atomic<int> exchanges{0};

// The plan's entry for the swap with that index, or nothing (a null pointer) past its end.
const char* entryAt(int index, std::size_t& length) {
    const char* plan = std::getenv("ZEMB_TEST_SWAP_PLAN");
    if (plan == nullptr)
        return nullptr;
    for (int at = 0; at < index; ++at) {
        plan = std::strchr(plan, ',');
        if (plan == nullptr)
            return nullptr;
        ++plan;
    }
    const char* end = std::strchr(plan, ',');
    length = end == nullptr ? std::strlen(plan) : static_cast<std::size_t>(end - plan);
    return plan;
}

}  // namespace

extern "C" int renameat2(int oldDirectory, const char* oldPath, int newDirectory, const char* newPath,
                         unsigned int flags) {
    if ((flags & RENAME_EXCHANGE) != 0) {
        std::size_t length = 0;
        if (const char* entry = entryAt(exchanges.fetch_add(1), length)) {
            if (length == 4 && std::strncmp(entry, "kill", 4) == 0)
                ::kill(::getpid(), SIGKILL);
            if (length > 0 && entry[0] >= '0' && entry[0] <= '9') {
                errno = std::atoi(entry);
                return -1;
            }
        }
    }
    static const auto next = reinterpret_cast<Renameat2>(::dlsym(RTLD_NEXT, "renameat2"));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(oldDirectory, oldPath, newDirectory, newPath, flags);
}
