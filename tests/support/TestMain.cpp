/*
 * Runs the linked Google tests while one DeviceIsolation object stays alive.
 */
#include "support/DeviceIsolation.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testsupport::DeviceIsolation devices;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
