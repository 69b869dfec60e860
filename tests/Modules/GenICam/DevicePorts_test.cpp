// The register ports over the transport wrappers: the wrappers' entry pointers are pointed at
// fakes that record what reached them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Modules/GenICam/DevicePorts.h"
#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"

using namespace nsTessaro;

namespace {

// A port turns a read or write into a call through a global entry pointer, and the fixture points
// those entries at fakes. Each memory or register fake appends a Call to g_calls and answers with
// g_result, so a test sets the globals, uses a port and then compares what was recorded. The debug
// port talks to a pipe client instead, which FakePipe replaces with records of its own. SetUp
// resets the shared state except g_regValue, so a test that cares about the register value sets it
// itself.
struct Call {
    const char* entry = nullptr;
    void* handle = nullptr;
    uint64_t address = 0;
    uint64_t length = 0;
    std::vector<uint8_t> bytes;  // what a write carried
};

std::vector<Call> g_calls;
// Shared by the read and write fakes. The reads fill the caller's buffer just when this is ZT_OK.
uint32_t g_result = ZT_OK;
uint32_t g_regValue = 0;  // what the register read entry delivers, as a host number
bool g_connected = true;  // what the library's connection test answers

// Leaves no Call behind, so the port's connection test does not disturb the call counts.
bool FakeIsConnected(void*) {
    return g_connected;
}

// Delivers four bytes whatever length was asked for, so the port must pass a buffer of at least
// four bytes even for a read of two. A failing call leaves the buffer alone.
uint32_t FakeReadReg(void* h, void* buffer, uint64_t address, uint64_t length) {
    g_calls.push_back({"ReadReg", h, address, length, {}});
    if (g_result == ZT_OK)
        std::memcpy(buffer, &g_regValue, 4);
    return g_result;
}
// The index gives each transport its own function and its own recorded name, so a port that calls
// the wrong entry shows up: 0 is GigE, 1 is U3V and 2 is CamL.
template <int N>
uint32_t FakeRead(void* h, void* buffer, uint64_t address, uint64_t length) {
    static const char* names[] = {"GevReadMem", "U3VReadMem", "CamLReadMem"};
    g_calls.push_back({names[N], h, address, length, {}});
    if (g_result == ZT_OK)
        std::memset(buffer, 0xA5, length);
    return g_result;
}
// Indexes 0 and 1 are the two GigE entries, register and memory, which lets a test see which path
// the port chose; 2 is U3V and 3 is CamL.
template <int N>
uint32_t FakeWrite(void* h, const void* buffer, uint64_t address, uint64_t length) {
    static const char* names[] = {"GevWriteReg", "GevWriteMem", "U3VWriteMem", "CamLWriteMem"};
    const auto* p = static_cast<const uint8_t*>(buffer);
    // The bytes are copied because the caller may change or release its buffer before the test
    // looks at them.
    g_calls.push_back({names[N], h, address, length, std::vector<uint8_t>(p, p + length)});
    return g_result;
}

class DevicePorts : public ::testing::Test {
  protected:
    void SetUp() override {
        g_calls.clear();
        g_result = ZT_OK;
        g_connected = true;
        g_pZT_GEV_IsDeviceConnected.store(&FakeIsConnected);
        g_pZT_GEV_ReadReg.store(&FakeReadReg);
        g_pZT_GEV_ReadMem.store(&FakeRead<0>);
        g_pZT_GEV_WriteReg.store(&FakeWrite<0>);
        g_pZT_GEV_WriteMem.store(&FakeWrite<1>);
        g_pZT_U3V_ReadMem.store(&FakeRead<1>);
        g_pZT_U3V_WriteMem.store(&FakeWrite<2>);
        g_pZT_CamL_ReadMem.store(&FakeRead<2>);
        g_pZT_CamL_WriteMem.store(&FakeWrite<3>);
    }
    void TearDown() override {
        // The entry pointers are global and outlive the fixture, so they are emptied again; later
        // tests in this program would otherwise reach these fakes.
        g_pZT_GEV_IsDeviceConnected.store(nullptr);
        g_pZT_GEV_ReadReg.store(nullptr);
        g_pZT_GEV_ReadMem.store(nullptr);
        g_pZT_GEV_WriteReg.store(nullptr);
        g_pZT_GEV_WriteMem.store(nullptr);
        g_pZT_U3V_ReadMem.store(nullptr);
        g_pZT_U3V_WriteMem.store(nullptr);
        g_pZT_CamL_ReadMem.store(nullptr);
        g_pZT_CamL_WriteMem.store(nullptr);
    }
    int token = 0;
    // The address of a member serves as a recognisable non-null handle. The fakes record it and
    // never look behind it.
    void* handle = &token;
};

// Stands in for the pipe client of the debug port. Unlike the library fakes it has its own result,
// and a read fills the buffer even when that result is a failure.
class FakePipe : public IPipeRegisterClient {
  public:
    uint32_t PIPE_ReadMem(void* buffer, uint64_t address, uint64_t length) override {
        reads.push_back({address, length});
        std::memset(buffer, 0x5A, length);
        return result;
    }
    uint32_t PIPE_WriteMem(const void* buffer, uint64_t address, uint64_t length) override {
        const auto* p = static_cast<const uint8_t*>(buffer);
        writes.push_back({address, std::vector<uint8_t>(p, p + length)});
        return result;
    }
    std::vector<std::pair<uint64_t, uint64_t>> reads;
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
    uint32_t result = ZT_OK;
};

TEST_F(DevicePorts, GigEShortReadsHandTheRegisterOverMostSignificantByteFirst) {
    CGigEDevicePort port;
    port.SetHandle(handle);
    // On a little-endian host this value lies in memory as 44 33 22 11. The port turns it round,
    // so a read of two bytes yields 11 22 and a read of four yields 11 22 33 44.
    g_regValue = 0x11223344;
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_EQ(port.ReadMem(buffer, 0x0A00, 2), ZT_OK);
    EXPECT_EQ(buffer[0], 0x11);
    EXPECT_EQ(buffer[1], 0x22);
    EXPECT_EQ(buffer[2], 0xEE) << "only the requested bytes are copied";
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_STREQ(g_calls[0].entry, "ReadReg");
    EXPECT_EQ(g_calls[0].handle, handle);
    EXPECT_EQ(g_calls[0].address, 0x0A00u);
    // The requested length is passed on as it is, although the entry delivers a whole register.
    EXPECT_EQ(g_calls[0].length, 2u);

    ASSERT_EQ(port.ReadMem(buffer, 0x0A00, 4), ZT_OK);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
}

TEST_F(DevicePorts, GigEFailedRegisterReadLeavesTheBufferAndReturnsTheStatus) {
    CGigEDevicePort port;
    port.SetHandle(handle);
    g_result = ZT_E_COMM;
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(port.ReadMem(buffer, 0, 4), ZT_E_COMM);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

// Counts the loss notices of one port; the test makes a new one for each case.
struct LossCounter : IDeviceLossListener {
    int nCalls = 0;
    void OnDeviceLost() override { ++nCalls; }
};

// A failed access after which the library no longer calls the device connected marks it lost:
// the owner hears of it once, and from then on no access reaches the library until a new
// connection is handed over. A failure on a connection the library still holds marks nothing.
TEST_F(DevicePorts, GigEFailureOnALostConnectionFailsEveryAccessAtOnceUntilANewHandle) {
    struct Case {
        const char* pName;
        bool bConnected;
        bool bLost;
    };
    const Case cases[] = {{"library still connected", true, false},
                          {"library gave the connection up", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        g_calls.clear();
        LossCounter listener;
        CGigEDevicePort port(&listener);
        port.SetHandle(handle);
        g_result = 0x8000020Au;  // a transport-range failure of the library's own
        g_connected = c.bConnected;
        uint8_t buffer[8] = {};
        EXPECT_EQ(port.ReadMem(buffer, 0, 4), 0x8000020Au);
        EXPECT_EQ(port.IsDeviceLost(), c.bLost);
        EXPECT_EQ(listener.nCalls, c.bLost ? 1 : 0);

        g_result = ZT_OK;
        // The failing read above has already been recorded, so later calls are counted from here.
        const size_t nBefore = g_calls.size();
        // On a lost device the port answers ZT_E_COMM by itself, although the library would
        // succeed by now.
        const uint32_t nExpected = c.bLost ? ZT_E_COMM : ZT_OK;
        EXPECT_EQ(port.ReadMem(buffer, 0, 4), nExpected);
        EXPECT_EQ(port.ReadMem(buffer, 0x100, 8), nExpected);
        EXPECT_EQ(port.ReadMemDirect(buffer, 0x200, 4), nExpected);
        EXPECT_EQ(port.WriteMem(buffer, 0x300, 4), nExpected);
        EXPECT_EQ(port.WriteMem(buffer, 0x400, 8), nExpected);
        // The five accesses cover the register and memory paths in both directions and the direct
        // read. Each makes one library call on a live connection, which gives five, and none on a
        // lost one.
        EXPECT_EQ(g_calls.size() - nBefore, c.bLost ? 0u : 5u) << "a lost device is not asked";
        // Marking by hand reaches the same total in both cases: it is the first notice for the
        // connected port, 0 to 1, and a repeat that is swallowed for the lost one, which stays at
        // 1.
        port.MarkDeviceLost();
        EXPECT_EQ(listener.nCalls, 1) << "heard once per connection";

        // Without a handle the port reports ZT_E_BAD_STATE, even in the case where it was marked
        // lost before.
        port.ResetHandle();
        EXPECT_EQ(port.ReadMem(buffer, 0, 4), ZT_E_BAD_STATE) << "closed, not lost";
        // The same pointer value is handed over again, so it is the SetHandle call that clears the
        // loss mark and not a different handle.
        port.SetHandle(handle);
        EXPECT_FALSE(port.IsDeviceLost());
        EXPECT_EQ(port.ReadMem(buffer, 0, 4), ZT_OK);
    }
}

TEST_F(DevicePorts, GigEWithoutTheConnectionTestAFailureMarksNothing) {
    // With no connection test to ask, the port cannot tell a lost device from a single failed
    // access, so it keeps going.
    g_pZT_GEV_IsDeviceConnected.store(nullptr);
    LossCounter listener;
    CGigEDevicePort port(&listener);
    port.SetHandle(handle);
    g_result = ZT_E_COMM;
    uint8_t buffer[4] = {};
    EXPECT_EQ(port.ReadMem(buffer, 0, 4), ZT_E_COMM);
    EXPECT_FALSE(port.IsDeviceLost());
    EXPECT_EQ(listener.nCalls, 0);
}

TEST_F(DevicePorts, GigELongAccessesGoToTheMemoryEntriesAndWritesAreNotSwapped) {
    CGigEDevicePort port;
    port.SetHandle(handle);
    uint8_t buffer[8] = {};
    // Five bytes is one more than a register holds, so this read takes the memory entry.
    ASSERT_EQ(port.ReadMem(buffer, 0x100, 5), ZT_OK);
    // Four bytes would fit the register path, but the direct read goes to the memory entry
    // regardless.
    ASSERT_EQ(port.ReadMemDirect(buffer, 0x200, 4), ZT_OK);
    const uint8_t reg[4] = {1, 2, 3, 4};
    // A write of register size uses the register entry, but its bytes arrive in the caller's
    // order. The reversal belongs to register reads.
    ASSERT_EQ(port.WriteMem(reg, 0x300, 4), ZT_OK);
    const uint8_t mem[6] = {9, 8, 7, 6, 5, 4};
    ASSERT_EQ(port.WriteMem(mem, 0x400, 6), ZT_OK);
    ASSERT_EQ(g_calls.size(), 4u);
    EXPECT_STREQ(g_calls[0].entry, "GevReadMem");
    EXPECT_EQ(g_calls[0].length, 5u);
    EXPECT_STREQ(g_calls[1].entry, "GevReadMem") << "a direct read skips the register path";
    EXPECT_EQ(g_calls[1].address, 0x200u);
    EXPECT_STREQ(g_calls[2].entry, "GevWriteReg");
    EXPECT_EQ(g_calls[2].bytes, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_STREQ(g_calls[3].entry, "GevWriteMem");
    EXPECT_EQ(g_calls[3].bytes.size(), 6u);
}

TEST_F(DevicePorts, GigEZeroAndNegativeLengthsCopyNothing) {
    CGigEDevicePort port;
    port.SetHandle(handle);
    uint8_t buffer[4] = {7, 7, 7, 7};
    // A length of zero succeeds without asking the library, while a negative one is refused before
    // it could become a huge unsigned length.
    EXPECT_EQ(port.ReadMem(buffer, 0, 0), ZT_OK);
    EXPECT_EQ(port.ReadMem(buffer, 0, -3), ZT_E_INVALID_PARAM);
    EXPECT_EQ(port.WriteMem(buffer, 0, -1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(buffer[0], 7);
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(DevicePorts, PortsForwardToTheirTransportAndPassItsStatusOn) {
    // These two transports have no register path: even accesses of one to three bytes go to their
    // memory entries.
    CU3VDevicePort u3v;
    CCamLDevicePort caml;
    u3v.SetHandle(handle);
    caml.SetHandle(handle);
    uint8_t buffer[16] = {};
    ASSERT_EQ(u3v.ReadMem(buffer, 0x10, 16), ZT_OK);
    ASSERT_EQ(u3v.WriteMem(buffer, 0x20, 3), ZT_OK);
    ASSERT_EQ(caml.ReadMem(buffer, 0x30, 2), ZT_OK);
    ASSERT_EQ(caml.WriteMem(buffer, 0x40, 1), ZT_OK);
    ASSERT_EQ(g_calls.size(), 4u);
    const char* expected[] = {"U3VReadMem", "U3VWriteMem", "CamLReadMem", "CamLWriteMem"};
    const uint64_t addresses[] = {0x10, 0x20, 0x30, 0x40};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(g_calls[i].entry, expected[i]);
        EXPECT_EQ(g_calls[i].handle, handle);
        EXPECT_EQ(g_calls[i].address, addresses[i]);
    }
    g_result = ZT_E_COMM;
    EXPECT_EQ(u3v.ReadMem(buffer, 0, 4), ZT_E_COMM);
    EXPECT_EQ(caml.WriteMem(buffer, 0, 4), ZT_E_COMM);
}

TEST_F(DevicePorts, AMissingEntryAnswersNotLoaded) {
    // The handle is set, so the check for a handle passes and the missing entry is what gets
    // reported.
    g_pZT_U3V_ReadMem.store(nullptr);
    CU3VDevicePort port;
    port.SetHandle(handle);
    uint8_t buffer[4];
    EXPECT_EQ(port.ReadMem(buffer, 0, 4), ZT_E_NOT_LOADED);
}

TEST_F(DevicePorts, PortsWithoutAHandleAreInBadStateAndCallNothing) {
    CGigEDevicePort gige;
    CU3VDevicePort u3v;
    CCamLDevicePort caml;
    CGenTLDevicePort gentl;
    CDebugDevicePort debug;
    // Each port gets a handle and loses it again, so the test covers a closed port and not merely
    // a fresh one.
    gige.SetHandle(handle);
    gige.ResetHandle();
    u3v.SetHandle(handle);
    u3v.ResetHandle();
    gentl.SetHandle(3, handle);
    gentl.ResetHandle();
    caml.SetHandle(handle);
    caml.ResetHandle();
    FakePipe pipe;
    debug.SetHandle(&pipe);
    debug.ResetHandle();
    CTransportLayer* ports[] = {&gige, &u3v, &caml, &gentl, &debug};
    uint8_t buffer[8] = {};
    for (CTransportLayer* p : ports) {
        EXPECT_EQ(p->ReadMem(buffer, 0, 4), ZT_E_BAD_STATE);
        EXPECT_EQ(p->WriteMem(buffer, 0, 4), ZT_E_BAD_STATE);
        // The access mode does not depend on the handle; a closed port still claims read and
        // write.
        EXPECT_EQ(p->GetAccessMode(), GenApi::RW);
    }
    EXPECT_EQ(gige.ReadMemDirect(buffer, 0, 4), ZT_E_BAD_STATE);
    // The U3V port has no direct read, and says so before it looks at its handle.
    EXPECT_EQ(u3v.ReadMemDirect(buffer, 0, 4), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(gentl.ReadMemDirect(buffer, 0, 4), ZT_E_BAD_STATE);  // the producer's port, uncached
    EXPECT_TRUE(g_calls.empty());

    // A producer index without a port handle is as good as none.
    gentl.SetHandle(0, nullptr);
    EXPECT_EQ(gentl.ReadMem(buffer, 0, 4), ZT_E_BAD_STATE);
}

TEST_F(DevicePorts, ReadAndWriteThrowTheStatusForTheNodeMap) {
    CU3VDevicePort port;
    uint8_t buffer[4] = {};
    try {
        // Read has no return value, so the status is thrown as a plain uint32_t. FAIL catches the
        // case where nothing is thrown.
        port.Read(buffer, 0, 4);
        FAIL() << "no throw";
    } catch (uint32_t status) {
        EXPECT_EQ(status, ZT_E_BAD_STATE);
    }
    port.SetHandle(handle);
    EXPECT_NO_THROW(port.Read(buffer, 0, 4));
    g_result = ZT_E_COMM;
    try {
        port.Write(buffer, 0, 4);
        FAIL() << "no throw";
    } catch (uint32_t status) {
        EXPECT_EQ(status, ZT_E_COMM);
    }
}

TEST_F(DevicePorts, DebugPortSendsRegisterRequestsOverThePipeClient) {
    FakePipe pipe;
    CDebugDevicePort port;
    port.SetHandle(&pipe);
    uint8_t buffer[4] = {};
    ASSERT_EQ(port.ReadMem(buffer, 0x1234, 4), ZT_OK);
    // The last of the four bytes shows that the whole length was filled through the pipe.
    EXPECT_EQ(buffer[3], 0x5A);
    const uint8_t data[2] = {0xAB, 0xCD};
    ASSERT_EQ(port.WriteMem(data, 0x20, 2), ZT_OK);
    ASSERT_EQ(pipe.reads.size(), 1u);
    EXPECT_EQ(pipe.reads[0], (std::pair<uint64_t, uint64_t>{0x1234, 4}));
    ASSERT_EQ(pipe.writes.size(), 1u);
    EXPECT_EQ(pipe.writes[0].first, 0x20u);
    EXPECT_EQ(pipe.writes[0].second, (std::vector<uint8_t>{0xAB, 0xCD}));
    pipe.result = ZT_E_BAD_PACKET;
    EXPECT_EQ(port.ReadMem(buffer, 0, 4), ZT_E_BAD_PACKET);
    // The refusal differs from the pipe's own failure status, so it does not come from the client.
    EXPECT_EQ(port.ReadMemDirect(buffer, 0, 4), ZT_E_NOT_SUPPORTED);
}

}  // namespace
