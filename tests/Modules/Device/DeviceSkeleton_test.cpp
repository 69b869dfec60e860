/*
 * Checks the shared open and close sequence with a camera that does no real work but writes each
 * step it is asked for into a Journal. A test arms failures in the journal's failAt, calls
 * OpenDevice or CloseDevice, and compares the recorded steps with the expected list, so both order
 * and undo work are pinned. The skeleton reads and changes the device's opened and
 * description-loaded flags through the step interface. The debug tool mode, the Java hooks and the
 * debug manager are process-wide, so the fixture resets them after each test.
 */
#include "Modules/Device/DeviceSkeleton.h"

#include "Modules/Base/HandleFactory.h"

#include <gtest/gtest.h>

#include "Modules/Device/FakeDevices.h"
#include "Modules/Device/ZtDevice.h"
#include "Modules/System/MulProcessDebugManager.h"
#include "Modules/System/SystemManager.h"

using namespace nsTessaro;
using namespace tessaro_test;
using Steps = std::vector<std::string>;

namespace {

// A camera whose every concern of open and close is journalled; the skeleton drives it.
class CRecordingDevice : public CZtDevice, private IOpenCloseSteps {
  public:
    explicit CRecordingDevice(Journal& journal) : m_journal(journal) {}

    bool m_bOpened = false;
    bool m_bXmlLoaded = false;
    bool m_bGuiOpen = false;

    // CZtDevice: open and close run the skeleton.
    uint32_t OpenDevice(uint32_t nMode, uint16_t nKey) override {
        // The step interface is a private base, so the conversion of *this to it compiles only
        // inside the class; tests can't call the steps directly.
        return RunOpenSkeleton(*this, nMode, nKey);
    }
    uint32_t CloseDevice() override { return RunCloseSkeleton(*this); }
    int32_t OnDestroy() override {
        // Closing a closed device answers ZT_E_BAD_STATE and does nothing, so the flag is tested
        // first. This is the path by which destroying a handle closes an opened camera.
        if (m_bOpened) {
            CloseDevice();
        }
        return 0;
    }
    CGenICam* GetGenICam() override { return nullptr; }
    CMediaProcess* GetMediaProcess() override { return nullptr; }
    CTransportLayer* GetPort() override { return nullptr; }
    CDeviceEventGrab* GetEventGrab() override { return nullptr; }
    CZtRender* GetRender() override { return nullptr; }
    uint32_t GetGenICamXML(uint8_t*, uint32_t, uint32_t*, bool) override { return 0; }
    uint32_t LocalUpgrade(const char*) override { return 0; }
    uint32_t GetUpgradeProcess(uint32_t*) override { return 0; }
    uint32_t FeatureLoad(const char*, ZT_FEATURE_ERROR_LIST*) override { return 0; }
    uint32_t FeatureSave(const char*, ZT_FEATURE_NODE_LIST*) override { return 0; }
    CSerialPortManager* GetSerialPortManager() override { return nullptr; }
    void* GetTlProxy() override { return nullptr; }
    void SetParamsGUIOpen(bool bOpen) override { m_bGuiOpen = bOpen; }
    bool IsParamsGUIOpen() override { return m_bGuiOpen; }
    uint32_t GetDeviceInfo(ZT_TS_DEVICE_INFO*) override { return 0; }
    bool IsDeviceConnected() override { return m_bOpened; }
    uint32_t GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST*) override { return ZT_E_NOT_SUPPORTED; }
    uint32_t OpenDeviceForUpgrade(uint32_t, uint16_t) override { return ZT_E_NOT_SUPPORTED; }

  private:
    // Records the step and returns the status armed for it, or 0. The name must match the failAt
    // key and the expected lists letter for letter.
    uint32_t Step(const char* p) { return m_journal.Answer(p); }

    CZTMutex* DeviceLock() override { return &m_lock; }
    const char* LogTag() override { return "Rec(42)"; }
    CZtDevice* Device() override { return this; }
    bool IsOpened() override { return m_bOpened; }
    void SetOpened(bool b) override { m_bOpened = b; }
    bool IsXmlLoaded() override { return m_bXmlLoaded; }
    void SetXmlLoaded(bool b) override { m_bXmlLoaded = b; }
    uint32_t DebugModeOpen(uint32_t, uint16_t) override { return Step("debugOpen"); }
    uint32_t CheckTransportVersion() override { return Step("version"); }
    uint32_t CheckIpConflict() override { return Step("ipConflict"); }
    uint32_t HandJavaHooks(ZtJavaAttachFunc, ZtJavaDetachFunc, void*) override {
        return Step("java");
    }
    uint32_t ConnectTransport(uint32_t, uint16_t) override { return Step("connect"); }
    // A step without a return value drops the journal's answer, so arming a failure for "port" has
    // no effect on the open. The same goes for the other void steps.
    void GiveHandleToPort() override { Step("port"); }
    uint32_t FetchXml() override { return Step("fetchXml"); }
    uint32_t LoadXml() override { return Step("loadXml"); }
    void ClearXmlCacheFlags() override { Step("clearCacheFlags"); }
    void OpenNodeMap() override { Step("nodeMapOpen"); }
    uint32_t InvalidateNodes() override { return Step("invalidate"); }
    uint32_t ApplySettingsAndOpenStreams() override { return Step("settingsAndStreams"); }
    void ReadOpenInfo(int64_t* pUptime, std::string* pFirmware) override {
        Step("readInfo");
        *pUptime = 1234;
        *pFirmware = "V1.0";
    }
    void BindEventObject() override { Step("event"); }
    void RestartRecordThread() override { Step("recordThread"); }
    uint32_t DebugRegistrationType() override { return ZT_TLAYER_GIGE; }
    std::string RecordSerialNumber() override { return "42"; }
    // Stopped only once the debug manager no longer lists the device: its check thread could
    // otherwise start the closing device's transfer again.
    uint32_t StopTransDebug() override {
        // The listing is read at the moment of the call and written into the step's name. A close
        // that unregisters too late records "stopTransDebug while listed" and fails the comparison
        // with the plain name.
        const bool bListed = CMulProcessDebugManager::GetInstance()->IsControlled(this);
        // With nothing armed the journal answers 0 and this step reports ZT_E_BAD_STATE. The close
        // tests still expect ZT_OK, so they also pin that a close goes on and succeeds when this
        // step reports an error.
        return Step(bListed ? "stopTransDebug while listed" : "stopTransDebug") == 0
                   ? ZT_E_BAD_STATE
                   : 0;
    }
    void CloseTransportSide() override { Step("closeTransport"); }
    void CloseParamsGUI() override { Step("closeGui"); }

    Journal& m_journal;
    CZTMutex m_lock;
};

// The twelve steps of a normal open, in order. "debugOpen" and "java" are absent because they run
// only in debug mode one or with registered hooks. Tests address this list by position, so
// inserting a step means adjusting the Prefix counts and the erase at index 5.
const Steps kFullOpen = {"version",     "ipConflict", "connect",
                         "port",        "fetchXml",   "loadXml",
                         "nodeMapOpen", "invalidate", "settingsAndStreams",
                         "readInfo",    "event",      "recordThread"};

// The first steps of a full open, including the one that fails, since a step is recorded before it
// answers. Prefix(3) is "version", "ipConflict", "connect". The count must not exceed the length
// of kFullOpen.
Steps Prefix(size_t nSteps) {
    return Steps(kFullOpen.begin(), kFullOpen.begin() + nSteps);
}

class DeviceSkeletonTest : public ::testing::Test {
  protected:
    // Runs while the device member still exists, so the debug manager is shut down before a device
    // that a test left open is destroyed. Leftover hooks or a leftover mode would change the steps
    // of the next test.
    void TearDown() override {
        GetSdkContext()->RegisterJavaAttachDetach(nullptr, nullptr, nullptr);
        GetSdkContext()->SetDebugToolMode(0);
        CMulProcessDebugManager::GetInstance()->DeInitDebugSDK();
    }
    Journal journal;
    // Declared after the journal because it keeps a reference to it: the journal is built first
    // and destroyed last.
    CRecordingDevice device{journal};
};

TEST_F(DeviceSkeletonTest, OpenRunsEveryConcernInOrderAndRegistersForDebugging) {
    ASSERT_EQ(device.OpenDevice(1, 0), ZT_OK);
    EXPECT_EQ(journal.Steps(), kFullOpen);
    EXPECT_TRUE(device.m_bOpened);
    EXPECT_TRUE(device.m_bXmlLoaded);
    EXPECT_TRUE(CMulProcessDebugManager::GetInstance()->IsControlled(&device));
}

// Each failure returns its status and undoes exactly what the open already did.
TEST_F(DeviceSkeletonTest, EachFailureStopsTheOpenAndUndoesTheTransportSide) {
    // A failure up to and including "connect" leaves no transport to close, so those lists end at
    // the failing step. From "fetchXml" on the transport is up and "closeTransport" follows; a
    // failed "loadXml" clears the cache flags before that.
    const struct {
        const char* pStep;
        Steps expected;
    } cases[] = {
        {"version", Prefix(1)},
        {"ipConflict", Prefix(2)},
        {"connect", Prefix(3)},
        {"fetchXml",
         [] {
             Steps s = Prefix(5);
             s.push_back("closeTransport");
             return s;
         }()},
        {"loadXml",
         [] {
             Steps s = Prefix(6);
             s.push_back("clearCacheFlags");
             s.push_back("closeTransport");
             return s;
         }()},
        {"settingsAndStreams",
         [] {
             Steps s = Prefix(9);
             s.push_back("closeTransport");
             return s;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pStep);
        // A fresh journal and device for each case keep an armed failure or a loaded description
        // from reaching the next one.
        Journal j;
        CRecordingDevice d(j);
        j.failAt[c.pStep] = ZT_E_COMM;
        EXPECT_EQ(d.OpenDevice(1, 0), ZT_E_COMM);
        EXPECT_EQ(j.Steps(), c.expected);
        EXPECT_FALSE(d.m_bOpened);
        EXPECT_FALSE(CMulProcessDebugManager::GetInstance()->IsControlled(&d));
        EXPECT_EQ(d.CloseDevice(), ZT_E_BAD_STATE);  // nothing to close
    }
}

TEST_F(DeviceSkeletonTest, FailedInvalidationDoesNotStopTheOpen) {
    // The full list is still expected: the steps after "invalidate" run and its status is not
    // passed on to the caller.
    journal.failAt["invalidate"] = ZT_E_GC_GENERIC;
    EXPECT_EQ(device.OpenDevice(1, 0), ZT_OK);
    EXPECT_EQ(journal.Steps(), kFullOpen);
}

TEST_F(DeviceSkeletonTest, LoadedDescriptionIsNotLoadedAgainAfterAClose) {
    ASSERT_EQ(device.OpenDevice(1, 0), ZT_OK);
    ASSERT_EQ(device.CloseDevice(), ZT_OK);
    // Clear drops the steps of the first open and close. The device object stays the same and
    // keeps its description-loaded flag across the close, which is what the second open depends
    // on.
    journal.Clear();
    ASSERT_EQ(device.OpenDevice(1, 0), ZT_OK);
    Steps expected = kFullOpen;
    // Counting from 0, index 5 of kFullOpen is "loadXml". "fetchXml" at index 4 stays, so the
    // description is still fetched on a reopen and just not loaded again.
    expected.erase(expected.begin() + 5);  // no "loadXml"
    EXPECT_EQ(journal.Steps(), expected);
}

TEST_F(DeviceSkeletonTest, JavaHooksAreHandedOnOnlyWhenAllThreeAreRegistered) {
    auto attach = [](void*) -> void* { return nullptr; };
    auto detach = [](void*) {};
    int context = 0;
    // Two of the three values are set and the context is null, so the hooks count as unregistered
    // and the open has no "java" step.
    GetSdkContext()->RegisterJavaAttachDetach(attach, detach, nullptr);
    ASSERT_EQ(device.OpenDevice(1, 0), ZT_OK);
    EXPECT_EQ(journal.Steps(), kFullOpen);
    ASSERT_EQ(device.CloseDevice(), ZT_OK);

    GetSdkContext()->RegisterJavaAttachDetach(attach, detach, &context);
    journal.Clear();
    // The armed failure also shows where the hooks are handed over: after the address check and
    // before "connect". No transport exists yet, so no "closeTransport" follows.
    journal.failAt["java"] = ZT_E_NOT_LOADED;
    EXPECT_EQ(device.OpenDevice(1, 0), ZT_E_NOT_LOADED);
    EXPECT_EQ(journal.Steps(), (Steps{"version", "ipConflict", "java"}));
}

TEST_F(DeviceSkeletonTest, DebugModeOneOpensThroughTheDebugPath) {
    // In this mode the whole open is left to the debug step, and none of the normal steps run. The
    // fake step doesn't set the opened flag, which is why the open in mode 2 below is accepted
    // without a close in between.
    ASSERT_EQ(GetSdkContext()->SetDebugToolMode(1), ZT_OK);
    EXPECT_EQ(device.OpenDevice(1, 0), ZT_OK);
    EXPECT_EQ(journal.Steps(), (Steps{"debugOpen"}));
    // Mode 2 makes debug devices at creation but opens cameras normally.
    ASSERT_EQ(GetSdkContext()->SetDebugToolMode(2), ZT_OK);
    journal.Clear();
    EXPECT_EQ(device.OpenDevice(1, 0), ZT_OK);
    EXPECT_EQ(journal.Steps(), kFullOpen);
}

// Whatever path the mode takes, a second open is refused before any concern runs: its failure
// paths would otherwise close the transport of the camera that works.
TEST_F(DeviceSkeletonTest, ASecondOpenIsRefusedBeforeItTouchesTheOpenCamera) {
    for (uint32_t nMode : {0u, 1u, 2u}) {
        SCOPED_TRACE(nMode);
        Journal j;
        CRecordingDevice d(j);
        // The first open runs in mode 0 so that the camera is really open; the mode under test is
        // set afterwards and applies to the second open alone.
        ASSERT_EQ(d.OpenDevice(1, 0), ZT_OK);
        ASSERT_EQ(GetSdkContext()->SetDebugToolMode(nMode), ZT_OK);
        j.Clear();
        // Both paths are armed, the normal one and the debug one, so an open that got past the
        // refusal would return another status and leave steps in the journal.
        j.failAt["fetchXml"] = ZT_E_COMM;  // a failure that would undo the transport side
        j.failAt["debugOpen"] = ZT_E_NOT_SUPPORTED;
        EXPECT_EQ(d.OpenDevice(1, 0), ZT_E_BAD_STATE);
        EXPECT_TRUE(j.Steps().empty()) << ::testing::PrintToString(j.Steps());
        EXPECT_TRUE(d.m_bOpened);
        EXPECT_TRUE(CMulProcessDebugManager::GetInstance()->IsControlled(&d));
        // Back to mode 0, so that the close and the next round's first open take the normal path.
        ASSERT_EQ(GetSdkContext()->SetDebugToolMode(0), ZT_OK);
        EXPECT_EQ(d.CloseDevice(), ZT_OK);
    }
}

TEST_F(DeviceSkeletonTest, CloseUndoesTheOpenAndReleasesTheParameterDialog) {
    EXPECT_EQ(device.CloseDevice(), ZT_E_BAD_STATE);
    EXPECT_TRUE(journal.Steps().empty());

    ASSERT_EQ(device.OpenDevice(1, 0), ZT_OK);
    device.SetParamsGUIOpen(true);
    journal.Clear();
    ASSERT_EQ(device.CloseDevice(), ZT_OK);
    // The dialog is closed last, after the transport side.
    EXPECT_EQ(journal.Steps(), (Steps{"stopTransDebug", "closeTransport", "closeGui"}));
    // The fake CloseParamsGUI only records its step, so the flag is down only if the close also
    // calls SetParamsGUIOpen(false).
    EXPECT_FALSE(device.IsParamsGUIOpen());
    EXPECT_FALSE(device.m_bOpened);
    EXPECT_FALSE(CMulProcessDebugManager::GetInstance()->IsControlled(&device));

    // Without the dialog holding it, no dialog call.
    ASSERT_EQ(device.OpenDevice(1, 0), ZT_OK);
    journal.Clear();
    ASSERT_EQ(device.CloseDevice(), ZT_OK);
    EXPECT_EQ(journal.Steps(), (Steps{"stopTransDebug", "closeTransport"}));
}

// The handle factory creates the device without arguments, so no journal can be passed in. The
// static one outlives the test and keeps its steps until they are cleared.
Journal& SharedJournal() {
    static Journal journal;
    return journal;
}

class CRegistryMadeDevice : public CRecordingDevice {
  public:
    CRegistryMadeDevice() : CRecordingDevice(SharedJournal()) {}
};

TEST_F(DeviceSkeletonTest, DestroyingAnOpenedHandleClosesTheCameraFirst) {
    CHandleFactory factory;
    void* h = nullptr;
    ASSERT_EQ(factory.CreateHandle<CRegistryMadeDevice>(&h), ZT_OK);
    uint32_t status = ZT_OK;
    CZtDevice* pDevice = factory.GetHandleObjAndLock<CZtDevice>(h, &status);
    ASSERT_NE(pDevice, nullptr);
    ASSERT_EQ(pDevice->OpenDevice(1, 0), ZT_OK);
    // The object is unlocked again before the handle is destroyed; the pointer is kept to look the
    // device up in the debug manager.
    factory.UnlockHandleObj(h);
    EXPECT_TRUE(CMulProcessDebugManager::GetInstance()->IsControlled(pDevice));

    SharedJournal().Clear();
    // No CloseDevice call is made here. The recorded steps can come only from the device's
    // OnDestroy, which finds it opened and closes it.
    ASSERT_EQ(factory.DestroyHandle(h), ZT_OK);
    EXPECT_EQ(SharedJournal().Steps(), (Steps{"stopTransDebug", "closeTransport"}));
    EXPECT_FALSE(CMulProcessDebugManager::GetInstance()->IsControlled(pDevice));
}

}  // namespace
