// Test main for programs that build windows: the program's QApplication (with its hook for
// exceptions raised in event handlers) on the offscreen platform.
#include <gtest/gtest.h>

#include "gui/qublo_application.h"

int main(int argc, char** argv)
{
    // Test discovery and ctest may start us without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QubloApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
