// Test main for programs that test widget-free code: a QCoreApplication, so the program cannot
// even link a widget. Window tests use test_main_gui.cpp instead.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
