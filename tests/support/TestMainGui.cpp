// Test entry for window tests: one QApplication for the whole run, offscreen
// unless the caller chose a platform.
#include "support/DeviceIsolation.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testsupport::DeviceIsolation devices;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
