#pragma once

// Under LeakSanitizer, zembdns-app checks for leaks as its work ends, while the application
// object and Qt's own threads are whole. The check at exit ran during the libraries'
// teardown: Qt's D-Bus thread ending then (after a hand-over to the running program, for
// one) left its thread data reachable only from a thread the sanitizer no longer scanned,
// and 152 bytes were reported now and then although nothing was lost. What the program
// did lose is unreachable by now and still ends it with the sanitizer's report and status;
// the check at exit then no longer runs. Without the sanitizer both do nothing.
namespace ZembDNSLeakCheck {

// At the end of main, once the program's own objects are gone and before the application
// object is: checks, then returns `status`.
int checkedAtEnd(int status);
// Before an immediate end (_exit) that skips the check at exit.
void beforeImmediateEnd();

}  // namespace ZembDNSLeakCheck
