// The GenTL port over a loaded (fake) producer: register access reaches GCReadPort and
// GCWritePort with the port handle, and the producer's result comes back mapped.
#include <gtest/gtest.h>

#include "FakeLib.h"
#include "Modules/GenICam/DevicePorts.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"

using namespace nsTessaro;
using tessaro_test::FakeLib;

namespace {

// Drives CGenTLDevicePort against a fake producer loaded through the singleton CGenTLLibrary.
// SetUp loads the producer, obtains its index and resets it; each test binds a port to that index
// and a handle, then asks the producer which calls and arguments arrived. TearDown unloads
// everything, because the singleton outlives the test.
class GenTLPort : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(lib.LoadCti(producer.Path().c_str(), &index), ZT_OK);
        producer.Reset();
    }
    void TearDown() override { lib.UnloadAllCti(true); }

    CGenTLLibrary& lib = *CGenTLLibrary::GetInstance();
    const FakeLib producer{"GenTLPortProducer.cti"};
    uint32_t index = 0xFFFF;
    int token = 0;
};

TEST_F(GenTLPort, RegisterAccessReachesTheProducerPort) {
    CGenTLDevicePort port;
    // The address of token serves as the port handle and is recognised again in the arguments.
    port.SetHandle(index, &token);
    uint8_t buffer[8] = {};
    ASSERT_EQ(port.ReadMem(buffer, 0x40, 8), ZT_OK);
    EXPECT_EQ(producer.LastCall(), "GCReadPort");
    std::vector<uint64_t> args = producer.LastArgs();
    // GCReadPort passes its size by pointer in GenTL, so the fourth argument is counted but not
    // compared.
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], reinterpret_cast<uintptr_t>(&token));
    EXPECT_EQ(args[1], 0x40u);
    EXPECT_EQ(args[2], reinterpret_cast<uintptr_t>(buffer));

    ASSERT_EQ(port.WriteMem(buffer, 0x80, 4), ZT_OK);
    EXPECT_EQ(producer.LastCall(), "GCWritePort");
    EXPECT_EQ(producer.LastArgs()[1], 0x80u);
}

TEST_F(GenTLPort, TheProducersFailureIsMappedAndThrownToTheNodeMap) {
    CGenTLDevicePort port;
    port.SetHandle(index, &token);
    producer.SetResult(GC_ERR_TIMEOUT);
    uint8_t buffer[4] = {};
    // The same failure takes two forms: ReadMem returns the mapped status, while Write throws it
    // as uint32_t.
    EXPECT_EQ(port.ReadMem(buffer, 0, 4), ZT_E_GC_TIMEOUT);
    try {
        port.Write(buffer, 0, 4);
        FAIL() << "no throw";
    } catch (uint32_t status) {
        EXPECT_EQ(status, ZT_E_GC_TIMEOUT);
    }
}

TEST_F(GenTLPort, AfterResetTheProducerIsNotCalled) {
    CGenTLDevicePort port;
    port.SetHandle(index, &token);
    port.ResetHandle();
    uint8_t buffer[4] = {};
    // The status comes from the port itself, as the call count of zero shows.
    EXPECT_EQ(port.ReadMem(buffer, 0, 4), ZT_E_BAD_STATE);
    EXPECT_EQ(producer.CallCount("GCReadPort"), 0u);
}

}  // namespace
