#pragma once

#include <QApplication>

#include <cstdlib>
#include <ctime>

// The one QApplication of a studio test program, made before the view model's harness
// would make a QCoreApplication. The zone is fixed (UTC+9 all year) so that row times
// are predictable.
inline QApplication& studioApplication() {
    static int argc = 1;
    static char name[] = "StudioTests";
    static char* argv[] = {name, nullptr};
    static QApplication* application = [] {
        setenv("TZ", "Asia/Tokyo", 1);
        tzset();
        return new QApplication(argc, argv);
    }();
    return *application;
}
