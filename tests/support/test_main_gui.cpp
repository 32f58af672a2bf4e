// Test main for programs that build windows: the program's QApplication (with its hook for
// exceptions raised in event handlers) on the offscreen platform.
#include <gtest/gtest.h>

#include "gui/startup/qublo_application.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>

int main(int argc, char** argv)
{
    // Test discovery and ctest may start us without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without a runtime folder Qt makes one under the temporary folder and leaves it there; give it
    // one of ours (for the programs the tests start, too), removed after the application is gone.
    std::optional<QTemporaryDir> runtime;
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime.emplace();
        if (runtime->isValid())
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    QubloApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
