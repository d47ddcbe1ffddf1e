// The Qt test programs' entry: one QApplication on main's stack, so it is torn down
// before the exit handlers destroy Qt's own globals (a leaked or function-static
// application crashes there, in the input-device registry).
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    // Test discovery runs the program outside ctest's environment; no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
