// The library's own loader binds the built stand-ins beside it: every entry of both tables
// resolves, and the guarded wrappers reach the stand-ins.
#include <gtest/gtest.h>

#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"

using namespace nsTessaro;

// Adds one for a table row whose global pointer is set. The variadic part swallows the row's other
// columns, and passing the macro for all four row kinds makes the sum comparable with the table's
// full count.
#define U3VT_COUNT_RESOLVED(name, ...) nResolved += g_p##name.load() != nullptr ? 1 : 0;

TEST(StandInBinding, TheLoadersResolveEveryEntryOfBothStandIns) {
    ASSERT_EQ(LoadU3VAllFunctions(), ZT_OK);
    int nResolved = 0;
    ZT_U3V_ENTRY_TABLE(U3VT_COUNT_RESOLVED, U3VT_COUNT_RESOLVED, U3VT_COUNT_RESOLVED,
                       U3VT_COUNT_RESOLVED)
    EXPECT_EQ(nResolved, kU3VEntryCount);
    // From here the calls go through the wrappers, not the raw pointers, so they must come before
    // the unload.
    uint32_t version = 0;
    ASSERT_EQ(nsTessaro::ZT_U3V_GetSDKVersion(&version), ZT_OK);
    EXPECT_GE(version, 0x03050001u);
    ZT_U3V_DEVICE_LIST list;
    ASSERT_EQ(nsTessaro::ZT_U3V_EnumDevice(&list), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 1u) << "a new user sees a camera";
    UnloadU3VAllFunctions();

    ASSERT_EQ(LoadCamLAllFunctions(), ZT_OK);
    // The second table is counted from zero again, against its own total.
    nResolved = 0;
    ZT_CAML_ENTRY_TABLE(U3VT_COUNT_RESOLVED, U3VT_COUNT_RESOLVED, U3VT_COUNT_RESOLVED,
                        U3VT_COUNT_RESOLVED)
    EXPECT_EQ(nResolved, kCamLEntryCount);
    ZT_CAML_SERIAL_PORT_LIST ports;
    EXPECT_EQ(nsTessaro::ZT_CamL_GetSerialPortList(&ports), ZT_OK);
    // A null handle must give a plain false through the wrapper.
    EXPECT_FALSE(nsTessaro::ZT_CamL_IsDeviceConnected(nullptr));
    UnloadCamLAllFunctions();
}
