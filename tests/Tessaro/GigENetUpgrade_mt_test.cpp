// Firmware upgrade through ZT_TS_OpenDeviceForUpgrade, ZT_TS_LocalUpgrade and
// ZT_TS_GetUpgradeProcess against a camera of the test's own on 127.0.0.1:3956 whose
// description (plain or zipped) offers file access: the image arrives whole in the firmware
// file, and the progress, read by another thread meanwhile, climbs to 100.
#include "GrabEndToEnd.h"
#include "PortLock.h"
#include "siblings/gige/FileDevice.h"

#include <atomic>
#include <thread>

using namespace e2e_test;
using gige_test::FileDevice;
using gige_test::Form;

namespace {

::testing::Environment* const g_pDirs = ::testing::AddGlobalTestEnvironment(new ProcessDirs);

constexpr const char* kFileSerial = "E2EFILE01";
constexpr uint32_t kFirmwareFile = 5;  // DeviceFirmware in the camera's file selector

// What the camera answers to discovery. FindGigECamera picks it out by the serial, so that has to
// be the same kFileSerial in both places.
gevproto::DeviceInfo Discovery() {
    gevproto::DeviceInfo info;
    info.versionMajor = 1;
    info.versionMinor = 2;
    info.macHigh = 0x0011;
    info.macLow = 0x22334466;
    info.ipConfigCurrent = 0x4;
    info.ip = 0x7F000001;
    info.subnetMask = 0xFF000000;
    std::snprintf(info.manufacturer, sizeof info.manufacturer, "Tessaro");
    std::snprintf(info.model, sizeof info.model, "FileDev");
    std::snprintf(info.serialNumber, sizeof info.serialNumber, "%s", kFileSerial);
    return info;
}

// Each test runs once per form of the description; GetParam() decides which one the camera serves.
class GigEUpgrade : public ::testing::TestWithParam<Form> {
  protected:
    void SetUp() override {
        // The order matters: the lock before the camera takes the fixed port, and the camera up
        // before the library looks for it.
        ASSERT_EQ(m_lock.Acquire(60000), ZT_OK);
        const gevproto::DeviceInfo info = Discovery();
        m_pCam = std::make_unique<FileDevice>(true, GetParam(), 3956, &info);
        ASSERT_TRUE(m_pCam->Ok()) << "the camera could not take 127.0.0.1:3956";
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        // TearDown runs even when SetUp stops at a failed assertion; the flag keeps it from
        // finalizing a library that never started.
        m_bStarted = true;
        ZT_TS_DEVICE_INFO found{};
        ASSERT_TRUE(FindGigECamera(kFileSerial, &found));
        ASSERT_EQ(ZT_TS_CreateHandle(&h, &found), ZT_OK);
    }
    void TearDown() override {
        if (m_bStarted)
            CloseAndFinalize(h, HasFailure());
        // The camera goes last, so it can still answer while the handle is being closed.
        m_pCam.reset();
    }

    simgige::PortLock m_lock;
    std::unique_ptr<FileDevice> m_pCam;
    bool m_bStarted = false;
    void* h = nullptr;
};

TEST_P(GigEUpgrade, FirmwareReachesTheFirmwareFileWithProgressTo100) {
    ASSERT_EQ(ZT_TS_OpenDeviceForUpgrade(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    tessaro_test::TempDir dir;
    // The bytes run 3, 14, 25 and so on and repeat only after 256, so a lost or swapped chunk
    // shows in the comparison.
    std::string image(1300, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 11 + 3);
    const std::string strPath = dir.Write("fw.bin", image);

    std::atomic<bool> bDone{false};
    std::atomic<uint32_t> nStatus{0xFFFFFFFF};
    // The upgrade call returns only when it is finished, so it needs a thread of its own for the
    // progress to be read meanwhile.
    std::thread upgrade([&] {
        nStatus = ZT_TS_LocalUpgrade(h, strPath.c_str());
        bDone = true;
    });
    uint32_t nProgress = 0, nLast = 0;
    bool bMonotonic = true;
    while (!bDone.load()) {
        // Polls that fail are passed over. The upgrade may also end before the first poll, which
        // is why the 100 is checked separately after the join.
        if (ZT_TS_GetUpgradeProcess(h, &nProgress) == ZT_OK) {
            bMonotonic = bMonotonic && nProgress >= nLast && nProgress <= 100;
            nLast = nProgress;
        }
        std::this_thread::yield();
    }
    upgrade.join();
    ASSERT_EQ(nStatus.load(), ZT_OK);
    EXPECT_TRUE(bMonotonic);
    ASSERT_EQ(ZT_TS_GetUpgradeProcess(h, &nProgress), ZT_OK);
    EXPECT_EQ(nProgress, 100u);
    const std::vector<uint8_t> got = m_pCam->File(kFirmwareFile);
    EXPECT_EQ(std::string(got.begin(), got.end()), image);
    EXPECT_EQ(m_pCam->Writes(), 3) << "in chunks of the camera's buffer";
    EXPECT_TRUE(m_pCam->WasClosed());

    // Refusals leave the firmware file as it is.
    EXPECT_EQ(ZT_TS_LocalUpgrade(h, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_GetUpgradeProcess(h, nullptr), ZT_E_INVALID_PARAM);
    // The handle is still open for upgrade here, so these refusals come from the file: one is
    // missing, the other has no bytes.
    EXPECT_EQ(ZT_TS_LocalUpgrade(h, dir.File("missing.bin").c_str()), ZT_E_FILE);
    EXPECT_EQ(ZT_TS_LocalUpgrade(h, dir.Write("empty.bin", "").c_str()), ZT_E_INVALID_PARAM);
    EXPECT_EQ(m_pCam->Writes(), 3);
    EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    // The same path was accepted above, so only the closed handle can be the reason.
    EXPECT_EQ(ZT_TS_LocalUpgrade(h, strPath.c_str()), ZT_E_BAD_STATE) << "closed";
    EXPECT_EQ(m_pCam->Writes(), 3);
}

// The name becomes part of the test's name, where GoogleTest allows only letters, digits and
// underscores.
std::string FormName(const ::testing::TestParamInfo<Form>& i) {
    return i.param == Form::Plain ? "Plain" : "Zipped";
}

INSTANTIATE_TEST_SUITE_P(Descriptions, GigEUpgrade, ::testing::Values(Form::Plain, Form::Zipped),
                         FormName);

}  // namespace
