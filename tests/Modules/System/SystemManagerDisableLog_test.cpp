// Disabling the log is for the rest of the process, so it has a binary of its own.
#include <gtest/gtest.h>

#include "Modules/System/SystemManager.h"

using namespace nsTessaro;

TEST(SystemManagerDisableLog, StaysOffAcrossLaterStarts) {
    CSystemManager* sdk = GetSdkContext();
    EXPECT_TRUE(sdk->IsLogEnabled());
    sdk->StartLog();
    sdk->DisableLog();
    EXPECT_FALSE(sdk->IsLogEnabled());
    EXPECT_FALSE(sdk->IsLogStarted());
    sdk->StartLog();  // a later start-up
    EXPECT_FALSE(sdk->IsLogStarted());
}
