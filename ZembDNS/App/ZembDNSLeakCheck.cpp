/*
 * Both functions share one leak check; in builds without ZEMB_ADDRESS_SANITIZER it is empty and
 * the status passes through.
 */
#include "ZembDNS/App/ZembDNSLeakCheck.hpp"

#if defined(ZEMB_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace ZembDNSLeakCheck {

int checkedAtEnd(int status) {
    beforeImmediateEnd();
    return status;
}

void beforeImmediateEnd() {
#if defined(ZEMB_ADDRESS_SANITIZER)
    __lsan_do_leak_check();
#endif
}

}  // namespace ZembDNSLeakCheck
