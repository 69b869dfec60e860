// A GigE device object over aravis's fake camera on 127.0.0.1, reached through the real GigE
// stand-in library: discovery stays on loopback, the record comes from the enumeration, and
// the machine-wide description cache lives in a directory of the test program's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "FakeCamera.h"
#include "LoopbackGigEDiscovery.h"
#include "Modules/Device/GigEDevice.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "kit/LogCapture.h"
#include "kit/TempDir.h"

namespace tessaro_test {

// The cache directory is fixed when the process first uses it: set before any test runs.
class CacheRootEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        m_pRoot = new TempDir();
        setenv("ALLUSERSPROFILE", m_pRoot->Path().c_str(), 1);
    }
    void TearDown() override {
        delete m_pRoot;
        m_pRoot = nullptr;
    }
    static std::string Root() { return std::getenv("ALLUSERSPROFILE"); }
    static std::string CacheDir() { return Root() + "/GenICam/xml/cache/"; }

  private:
    TempDir* m_pRoot = nullptr;
};

// Set up once in every program that includes this.
inline ::testing::Environment* const g_pCacheRoot =
    ::testing::AddGlobalTestEnvironment(new CacheRootEnvironment);

// Access modes of an open.
inline constexpr uint32_t kExclusive = 1;
inline constexpr uint32_t kControl = 3;
inline constexpr uint32_t kMonitor = 7;

inline constexpr uint64_t kUrlAddress = 0x200;
inline constexpr uint32_t kUrlSize = 512;
inline constexpr uint32_t kStreamChannelsRegister = 0x904;
inline constexpr uint32_t kWidthRegister = 0x100;

class GigECameraTest : public ::testing::Test {
  protected:
    static constexpr const char* kSerial = "GDEV-0001";

    void SetUp() override {
        ASSERT_TRUE(m_loopback.Ok());
        ASSERT_TRUE(m_camera.Running());
        nsTessaro::CDeviceEnumManager manager;
        ASSERT_EQ(manager.Init(), ZT_OK);
        manager.SetEnumDevTimeout(500);
        ZT_TS_DEVICE_INFO_LIST list = {};
        ASSERT_EQ(manager.EnumDevicesEx2(ZT_TLAYER_GIGE, &list, nullptr, nsTessaro::kNoSort),
                  ZT_OK);
        bool bFound = false;
        for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
            const ZT_GIGE_DEVICE_INFO& gige = list.pDeviceInfo[i]->SpecialInfo.stGigEInfo;
            if (std::strncmp(gige.chSerialNumber, kSerial, sizeof(gige.chSerialNumber)) == 0) {
                m_record = *list.pDeviceInfo[i];
                bFound = true;
            }
        }
        manager.DeInit();  // unloads the transports it loaded
        ASSERT_TRUE(bFound) << "the fake camera was not discovered";
        // As the handle's creation does before the device object is made.
        ASSERT_EQ(nsTessaro::LoadGigEAllFunctions(), ZT_OK);
        m_strUrl = Url();
        m_strXml = CameraXml();
    }

    // The record under another model name: a description cache entry of its own.
    ZT_TS_DEVICE_INFO RecordAs(const char* pModel) const {
        ZT_TS_DEVICE_INFO info = m_record;
        std::memset(info.SpecialInfo.stGigEInfo.chModelName, 0,
                    sizeof(info.SpecialInfo.stGigEInfo.chModelName));
        std::strncpy(info.SpecialInfo.stGigEInfo.chModelName, pModel,
                     sizeof(info.SpecialInfo.stGigEInfo.chModelName) - 1);
        return info;
    }

    std::string Url() const {
        char chUrl[kUrlSize + 1] = {};
        arv_fake_camera_read_memory(m_camera.Inner(), kUrlAddress, kUrlSize, chUrl);
        return chUrl;
    }
    void SetUrl(const std::string& strUrl) const {
        std::string strPadded = strUrl;
        strPadded.resize(kUrlSize, '\0');
        arv_fake_camera_write_memory(m_camera.Inner(), kUrlAddress, kUrlSize, strPadded.data());
    }
    std::string CameraXml() const {
        size_t nSize = 0;
        const char* pXml = arv_fake_camera_get_genicam_xml(m_camera.Inner(), &nSize);
        return std::string(pXml, nSize);
    }

    LoopbackGigEDiscovery m_loopback;
    gige_test::FakeCamera m_camera{kSerial};
    ZT_TS_DEVICE_INFO m_record{};
    std::string m_strUrl;  // as the camera came up
    std::string m_strXml;
};

}  // namespace tessaro_test
