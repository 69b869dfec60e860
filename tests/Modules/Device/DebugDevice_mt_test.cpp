// The debug device against a real owner in another process (ipc_peer share): attach, features
// read and written through the owner, events forwarded in order, the owner's loss, a second
// debug tool, a tool of another uid.
#include <grp.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/Device/DebugDevice.h"
#include "Modules/System/SystemManager.h"
#include "SimConstants.h"
#include "Tessaro/Tessaro.h"
#include "kit/HandleClass.h"
#include "kit/IpcTestKit.h"
#include "kit/PollUntil.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";
constexpr const char* kModel = "SimModel";
constexpr const char* kSerial = "DBG0001";

// Builds the record a tool would pass to create a handle. Zero-initialising it leaves unset fields
// empty and terminates any serial shorter than its field.
ZT_TS_DEVICE_INFO GigERecord(const char* pSerial, uint32_t nType = ZT_TLAYER_GIGE) {
    ZT_TS_DEVICE_INFO record{};
    record.nTLayerType = nType;
    auto& gige = record.SpecialInfo.stGigEInfo;
    snprintf(gige.chModelName, sizeof(gige.chModelName), "%s", kModel);
    // The field is full to its last byte when the serial is that long: no terminator.
    memcpy(gige.chSerialNumber, pSerial, strnlen(pSerial, sizeof(gige.chSerialNumber)));
    return record;
}

// Collects what the callbacks deliver while the test polls. The mutex guards the vector; the two
// exception fields are atomics and need no lock.
struct Received {
    std::mutex lock;
    std::vector<ZT_TS_EVENT_INFO> events;
    std::atomic<int> exceptions{0};
    std::atomic<unsigned> lastException{0};
    size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return events.size();
    }
};

void OnEvent(ZT_TS_EVENT_INFO* pInfo, void* pUser) {
    auto* pReceived = static_cast<Received*>(pUser);
    std::lock_guard<std::mutex> guard(pReceived->lock);
    pReceived->events.push_back(*pInfo);
}

void OnException(unsigned int nCode, void* pUser) {
    auto* pReceived = static_cast<Received*>(pUser);
    // The code is stored before the count is raised, so a test that sees a nonzero count also
    // reads the matching code.
    pReceived->lastException.store(nCode);
    pReceived->exceptions.fetch_add(1);
}

// Runs an owner in a child process and opens its camera here through the debug device. A test
// starts the owner first, then calls OpenShared, because opening needs an owner that already
// shares the camera.
class DebugDeviceTest : public IpcDirTest {
  protected:
    void SetUp() override {
        IpcDirTest::SetUp();
        // The mode belongs to the SDK context and not to a handle. It must be on before
        // CreateHandle, which then gives a CDebugDevice for an ordinary GigE record; TearDown
        // switches it off again so that later tests do not inherit it.
        ASSERT_EQ(GetSdkContext()->SetDebugToolMode(1), ZT_OK);
    }
    void TearDown() override {
        // Stays null in tests that create no handle or whose creation failed.
        if (hDevice != nullptr)
            ZT_TS_DestroyHandle(hDevice);
        GetSdkContext()->SetDebugToolMode(0);
        IpcDirTest::TearDown();
    }
    void StartOwner(ChildProcess& owner, const char* pSerial = kSerial) {
        ASSERT_TRUE(owner.Exec(kPeer, {"share", kModel, pSerial}));
        // Waits until the owner reports itself ready; without this an open could come too early
        // and fail.
        ASSERT_EQ(owner.WaitReady(), "ready");
    }
    // The owner's answer to one command.
    static std::string Ask(ChildProcess& owner, const std::string& command) {
        // Each command is answered by one line, which must be read before the next command or
        // answers would be paired with the wrong one. EXPECT is used because ASSERT cannot return
        // from a function with a result.
        EXPECT_TRUE(owner.Send(command));
        return owner.WaitReady();
    }
    void OpenShared(const char* pSerial = kSerial) {
        ZT_TS_DEVICE_INFO record = GigERecord(pSerial);
        ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, &record), ZT_OK);
        // Proves that the debug device was chosen, so the tests do not pass by way of some other
        // device class.
        ASSERT_TRUE(HandleIs<CDebugDevice>(hDevice));
        ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    }

    void* hDevice = nullptr;
};

TEST_F(DebugDeviceTest, FeaturesAreReadAndWrittenThroughTheOwner) {
    ChildProcess owner;
    StartOwner(owner);
    OpenShared();

    ZT_TS_INT_VALUE_EX stWidth{};
    ASSERT_EQ(ZT_TS_GetIntValueEx(hDevice, "Width", &stWidth), ZT_OK);
    // The owner is asked directly over its command channel, so the value is confirmed by a path
    // that does not use the device under test.
    EXPECT_EQ("value " + std::to_string(stWidth.nValue), Ask(owner, "get Width"));
    // Going down by whole increments keeps the value on the feature's step, and two steps make it
    // differ from the old one.
    const int64_t nNew = stWidth.nValue - stWidth.nIncrement * 2;
    ASSERT_EQ(ZT_TS_SetIntValueEx(hDevice, "Width", nNew), ZT_OK);
    EXPECT_EQ("value " + std::to_string(nNew), Ask(owner, "get Width"));

    // The record stays the one given, with its own transport type.
    ZT_TS_DEVICE_INFO info{};
    ASSERT_EQ(ZT_TS_GetDeviceInfo(hDevice, &info), ZT_OK);
    EXPECT_EQ(info.nTLayerType, ZT_TLAYER_GIGE);
    // A refused second open leaves the first working.
    EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_E_NOT_READY);
    ASSERT_EQ(ZT_TS_GetIntValueEx(hDevice, "Width", &stWidth), ZT_OK);
    EXPECT_EQ(stWidth.nValue, nNew);

    // The description is fetched from the owner, with its length.
    uint32_t nLength = 0;
    // The call reports an invalid parameter for the missing buffer but still fills in the needed
    // length.
    ASSERT_EQ(ZT_XML_GetGenICamXML(hDevice, nullptr, 0, &nLength), ZT_E_INVALID_PARAM);
    EXPECT_GT(nLength, 0u);

    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(hDevice), ZT_E_BAD_STATE);
    // Released: it opens again, with the description loaded anew.
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ASSERT_EQ(ZT_TS_GetIntValueEx(hDevice, "Width", &stWidth), ZT_OK);
    // The width set before closing is still there, because the value lives in the owner and not in
    // this handle.
    EXPECT_EQ(stWidth.nValue, nNew);
}

// Unsupported transport types are refused by Init itself. A GigE record that nobody shares passes
// Init and fails only at OpenDevice, since the owner is looked for there.
TEST_F(DebugDeviceTest, UnusableRecordsAndAbsentOwnersAreStatuses) {
    const struct {
        const char* pName;
        uint32_t nType;
        uint32_t nInit;
    } cases[] = {
        {"debug type", ZT_TLAYER_DEBUG, ZT_E_NOT_SUPPORTED},
        {"GenTL virtual camera", 0x20, ZT_E_NOT_SUPPORTED},
        {"GigE, nobody shares it", ZT_TLAYER_GIGE, ZT_OK},
    };
    for (const auto& c : cases) {
        CDebugDevice device;
        ZT_TS_DEVICE_INFO record = GigERecord(kSerial, c.nType);
        ASSERT_EQ(device.Init(&record), c.nInit) << c.pName;
        // Closing a device that was never opened gives the same status whether or not Init
        // accepted the record.
        EXPECT_EQ(device.CloseDevice(), ZT_E_BAD_STATE) << c.pName;
        if (c.nInit == ZT_OK) {
            EXPECT_EQ(device.OpenDevice(1, 0), ZT_E_NOT_READY) << c.pName;
        }
    }
}

TEST_F(DebugDeviceTest, FullSerialFieldNamesTheCamera) {
    // Sixteen serial bytes with no terminator: read within the field, not past it.
    const char* pSerial = "ABCDEFGHIJKLMNOP";
    ChildProcess owner;
    StartOwner(owner, pSerial);
    ZT_TS_DEVICE_INFO record = GigERecord(pSerial);
    // Reading past the field would give the serial a trailing X, which matches no owner, and the
    // open below would fail.
    record.SpecialInfo.stGigEInfo.chUserDefinedName[0] = 'X';  // the field after it
    ASSERT_EQ(ZT_TS_CreateHandle(&hDevice, &record), ZT_OK);
    ASSERT_TRUE(HandleIs<CDebugDevice>(hDevice));
    EXPECT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
}

TEST_F(DebugDeviceTest, ForwardedEventsArriveInOrderWithTheirData) {
    ChildProcess owner;
    StartOwner(owner);
    OpenShared();
    Received received;
    ASSERT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "Test", &OnEvent, &received), ZT_OK);
    // A name the camera does not know is refused at registration.
    EXPECT_EQ(ZT_TS_RegisterEventCallBackEx(hDevice, "NoSuchEvent", &OnEvent, &received),
              ZT_E_INVALID_PARAM);

    // Not asked for: never reaches the pipe. Then more than two batches of the one asked for.
    constexpr uint32_t kCount = 25000;
    // Sent before the wanted events, so any that slipped through would raise the total above
    // kCount or show up with a wrong ID.
    ASSERT_EQ(Ask(owner, "emit 9002 50"), "emitted");
    ASSERT_EQ(Ask(owner, "emit 9007 " + std::to_string(kCount)), "emitted");
    // Waits for at least kCount, so that surplus events end the wait at once and are then caught
    // by the exact comparison below.
    ASSERT_TRUE(PollUntil([&] { return received.Count() >= kCount; }, std::chrono::seconds(60)));
    std::lock_guard<std::mutex> guard(received.lock);
    ASSERT_EQ(received.events.size(), kCount);
    for (uint32_t i = 0; i < kCount; ++i) {
        const ZT_TS_EVENT_INFO& e = received.events[i];
        ASSERT_EQ(e.nEventID, simcam::ev::Test) << i;
        // The owner numbers the events of this emit from 1, so a lost, repeated or swapped event
        // fails at the first index it affects. The high half carries the event ID.
        ASSERT_EQ(e.nTimestampLow, i + 1) << i;
        ASSERT_EQ(e.nTimestampHigh, simcam::ev::Test) << i;
        ASSERT_STREQ(e.EventName, "Test") << i;
    }
}

TEST_F(DebugDeviceTest, CancellingTheLastCallbackStopsForwarding) {
    ChildProcess owner;
    StartOwner(owner);
    OpenShared();
    Received received;
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, &OnEvent, &received), ZT_OK);
    ASSERT_EQ(Ask(owner, "emit 9003 3"), "emitted");
    ASSERT_TRUE(PollUntil([&] { return received.Count() == 3; }));
    // A null callback cancels the registration.
    ASSERT_EQ(ZT_TS_RegisterAllEventCallBack(hDevice, nullptr, nullptr), ZT_OK);
    ASSERT_EQ(Ask(owner, "emit 9003 3"), "emitted");
    // The owner stopped forwarding: the count stays at the first three.
    EXPECT_EQ(Ask(owner, "forwarded"), "forwarded 3");
    EXPECT_EQ(received.Count(), 3u);
}

TEST_F(DebugDeviceTest, KilledOwnerIsAStatusAndOneException) {
    ChildProcess owner;
    StartOwner(owner);
    OpenShared();
    Received received;
    ASSERT_EQ(ZT_TS_RegisterExceptionCallBack(hDevice, &OnException, &received), ZT_OK);
    // SIGKILL cannot be caught, so the owner gets no chance to say goodbye. Waiting for its exit
    // makes sure it is gone before the next read.
    owner.Kill(SIGKILL);
    owner.Wait();

    ZT_TS_INT_VALUE_EX stWidth{};
    // Only failure is required here, not one particular status.
    EXPECT_NE(ZT_TS_GetIntValueEx(hDevice, "Width", &stWidth), ZT_OK);
    ASSERT_TRUE(
        PollUntil([&] { return received.exceptions.load() > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(received.lastException.load(), ZT_DEVICE_EXCEPTION_CONNECTION_LOST);
    EXPECT_NE(ZT_TS_GetIntValueEx(hDevice, "Width", &stWidth), ZT_OK);
    // The heartbeat has ended: closing joins it, and nothing more is posted.
    ZT_TS_CloseDevice(hDevice);
    EXPECT_EQ(received.exceptions.load(), 1);
}

TEST_F(DebugDeviceTest, ASecondToolAttachesToAnotherCameraNotToAHeldOne) {
    ChildProcess ownerA;
    StartOwner(ownerA, "DBGA");
    ChildProcess ownerB;
    StartOwner(ownerB, "DBGB");
    OpenShared("DBGA");

    ChildProcess toolOnA;
    ASSERT_TRUE(toolOnA.Exec(kPeer, {"attach", kModel, "DBGA"}));
    // rfind with position 0 matches only at the start, so this tests a prefix. The owner of DBGA
    // is already held by this process, and the second tool's open must report an error.
    EXPECT_EQ(toolOnA.WaitReady().rfind("open 0x80000008", 0), 0u);
    ChildProcess toolOnB;
    ASSERT_TRUE(toolOnB.Exec(kPeer, {"attach", kModel, "DBGB"}));
    const std::string strB = toolOnB.WaitReady();
    EXPECT_EQ(strB.rfind("open 0 width", 0), 0u) << strB;
    // Both tools at once, each through its own owner.
    ZT_TS_INT_VALUE_EX stWidth{};
    EXPECT_EQ(ZT_TS_GetIntValueEx(hDevice, "Width", &stWidth), ZT_OK);
    toolOnA.Release();
    toolOnB.Release();
    // Exit status 0 is asked only of the tool whose attach succeeded.
    EXPECT_EQ(toolOnB.Wait(), 0);
}

TEST_F(DebugDeviceTest, AToolOfAnotherUserIsRefused) {
    // Only root can switch to another uid, so the test is skipped for other users.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a debug tool under another uid";
    ChildProcess owner;
    StartOwner(owner);
    ChildProcess tool;
    // The lambda runs in the child, and its exit codes tell the failures apart: 3 when the ids
    // could not be changed, 5 when the program could not be started.
    ASSERT_TRUE(tool.Fork([&](int nReadyFd) {
        // Groups and gid must go first, because after setuid the process no longer has the right
        // to change them.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return 3;
        // A copy made by dup2 stays open across execl, so the peer program can still report on
        // descriptor 3.
        dup2(nReadyFd, 3);
        execl(kPeer.c_str(), kPeer.c_str(), "attach", kModel, kSerial, nullptr);
        return 5;
    }));
    const std::string strLine = tool.WaitReady();
    // The exit code is looked at only when no line came. Code 5 then means that execl failed,
    // which says nothing about the owner's refusal; an empty line with another code fails below.
    if (strLine.empty() && tool.Wait() == 5)
        GTEST_SKIP() << "the peer program is not reachable for uid 65534";
    EXPECT_FALSE(strLine.empty());
    // The space after the 0 matters: without it the prefix would also match an error such as "open
    // 0x80000008".
    EXPECT_NE(strLine.rfind("open 0 ", 0), 0u) << strLine;
}

}  // namespace
