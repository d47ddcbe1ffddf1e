// Under LeakSanitizer, every test program checks for leaks once its tests are done, while
// the program and Qt's own threads are still whole. The check at exit ran during the
// libraries' teardown: a Qt thread that ended then (D-Bus, file information) left its
// thread data reachable only from a thread the sanitizer had already stopped scanning, and
// 152 bytes were reported now and then in programs that lose nothing. Anything the tests
// leaked is unreachable by now and still fails the program.
//
// A program without Qt has no such threads: it checks after its tests and at exit as well,
// so that what its own teardown loses (a static object's destructor, an exit handler) is
// caught too.
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define ZEMB_LEAK_CHECK_AT_END 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(ZEMB_LEAK_CHECK_AT_END)
#define ZEMB_LEAK_CHECK_AT_END 1
#endif

#ifdef ZEMB_LEAK_CHECK_AT_END
#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

namespace {

// Whether Qt's core library is in the process (linked, or loaded by a plug-in).
bool usesQt() {
    void* qt = ::dlopen("libQt6Core.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (qt)
        ::dlclose(qt);
    return qt != nullptr;
}

class LeakCheckAtTheEndOfTheTests final : public testing::Environment {
public:
    // Runs after the last test, inside RUN_ALL_TESTS: a leak ends the program with the
    // sanitizer's report and status. With Qt the check at exit then no longer runs; without
    // it, the recoverable check leaves the one at exit in place.
    void TearDown() override {
        if (usesQt() || __lsan_do_recoverable_leak_check() != 0)
            __lsan_do_leak_check();
    }
};

[[maybe_unused]] testing::Environment* const leakCheckAtTheEndOfTheTests =
    testing::AddGlobalTestEnvironment(new LeakCheckAtTheEndOfTheTests);

}  // namespace
#endif
