// End to end through the exported functions of the built libTessaro.so, with the real
// stand-ins beside it, against the simulated GigE Vision camera on 127.0.0.1. Nothing of the
// core is linked: every call crosses the exported symbols.
#pragma once

#include <gtest/gtest.h>

#include <Tessaro/Tessaro.h>
#include <ZtSimGigECamera.h>

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "kit/CallbackRecorder.h"
#include "kit/TempDir.h"

namespace e2e_test {

constexpr const char* kSerial = "E2ESIM01";
constexpr uint32_t kPixelMono8 = 0x01080001u;
constexpr uint32_t kPixelMono16 = 0x01100007u;
// Generous for a loaded machine; a frame normally comes within one frame period.
constexpr uint32_t kFrameWaitMs = 5000;

// The GigE camera of that serial number, as the enumeration lists it. Discovery may miss an
// answer on a loaded machine: a few rounds.
inline bool FindGigECamera(const char* pSerial, ZT_TS_DEVICE_INFO* pOut) {
    for (int nRound = 0; nRound < 3; ++nRound) {
        ZT_TS_DEVICE_INFO_LIST list;
        std::memset(&list, 0, sizeof(list));
        if (ZT_TS_EnumDevices(ZT_TLAYER_GIGE, &list) != ZT_OK)
            continue;
        for (uint32_t i = 0; i < list.nDeviceNum; ++i) {
            const ZT_TS_DEVICE_INFO* p = list.pDeviceInfo[i];
            if (p != nullptr && std::strncmp(reinterpret_cast<const char*>(
                                                 p->SpecialInfo.stGigEInfo.chSerialNumber),
                                             pSerial, 16) == 0) {
                *pOut = *p;
                return true;
            }
        }
    }
    return false;
}

// Collects stream exception records from the callback thread.
using ExceptionSink = tessaro_test::CallbackRecorder<ZT_TS_STREAM_EXCEPTION_INFO>;

// One directory per process, set up before the library is first called: the description
// cache (ALLUSERSPROFILE) and the log (written under the working directory) land there.
// Discovery stays on loopback: a test never sends beyond this machine.
class ProcessDirs : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("ZTSIM_GEV_DISCOVERY_INTERFACES", "127.0.0.1", 1);
        m_dir = std::make_unique<tessaro_test::TempDir>();
        setenv("ALLUSERSPROFILE", m_dir->Path().c_str(), 1);
        char szCwd[4096];
        if (getcwd(szCwd, sizeof(szCwd)) != nullptr)
            m_strOldCwd = szCwd;
        ASSERT_EQ(chdir(m_dir->Path().c_str()), 0);
    }
    void TearDown() override {
        if (!m_strOldCwd.empty())
            (void)chdir(m_strOldCwd.c_str());
        m_dir.reset();
    }
    static std::string Root() {
        return getenv("ALLUSERSPROFILE") != nullptr ? getenv("ALLUSERSPROFILE") : "";
    }
    static std::string CacheDir() { return Root() + "/GenICam/xml/cache"; }
    static std::string LogDir() { return Root() + "/ZtSDKLog"; }

  private:
    std::unique_ptr<tessaro_test::TempDir> m_dir;
    std::string m_strOldCwd;
};

inline std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr)
        return names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.')
            names.push_back(e->d_name);
    }
    closedir(d);
    return names;
}

// Every log file of the process, concatenated (the log is complete after ZT_TS_Finalize).
inline std::string ReadLogs() {
    std::string all;
    for (const std::string& name : ListDir(ProcessDirs::LogDir()))
        all += tessaro_test::TempDir::Read(ProcessDirs::LogDir() + "/" + name);
    return all;
}

// The library's own account of what went wrong: the end of its log, complete once it is
// shut down.
inline void ShowLogTail() {
    const std::string strLog = ReadLogs();
    std::cerr << "---- end of the library's log ----\n"
              << strLog.substr(strLog.size() > 6000 ? strLog.size() - 6000 : 0) << "\n";
}

// Ends what a fixture opened: the device closed and its handle destroyed, the library shut
// down, and on a failure the end of its log shown.
inline void CloseAndFinalize(void* h, bool bFailed) {
    if (h != nullptr) {
        ZT_TS_CloseDevice(h);
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    }
    EXPECT_EQ(ZT_TS_Finalize(), ZT_OK);
    if (bFailed)
        ShowLogTail();
}

inline size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The simulated camera runs for the whole test; the library is started, the camera found by
// enumeration, a handle made and opened.
class SimCameraTest : public ::testing::Test {
  protected:
    void* m_hSim = nullptr;
    void* h = nullptr;
    ZT_TS_DEVICE_INFO m_stInfo{};

    void SetUp() override {
        ASSERT_EQ(ZTSIM_StartGigECamera(kSerial, nullptr, &m_hSim), ZT_OK);
        ASSERT_EQ(ZTSIM_SetGigEImageSize(m_hSim, 64, 48), ZT_OK);
        ASSERT_EQ(ZTSIM_SetGigEFramePeriod(m_hSim, 20000), ZT_OK);
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
        ASSERT_TRUE(FindCamera(&m_stInfo));
        ASSERT_EQ(ZT_TS_CreateHandle(&h, &m_stInfo), ZT_OK);
        ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    }
    void TearDown() override {
        CloseAndFinalize(h, HasFailure());
        if (m_hSim != nullptr) {
            EXPECT_EQ(ZTSIM_StopGigECamera(m_hSim), ZT_OK);
        }
    }

    static bool FindCamera(ZT_TS_DEVICE_INFO* pOut) { return FindGigECamera(kSerial, pOut); }

    uint32_t Frame(std::vector<uint8_t>& data, ZT_TS_FRAME_INFO& info,
                   uint32_t nMs = kFrameWaitMs) {
        std::memset(&info, 0, sizeof(info));
        return ZT_TS_GetOneFrameTimeout(h, data.data(), static_cast<uint32_t>(data.size()), &info,
                                        nMs);
    }
    int64_t Int(const char* name) {
        ZT_TS_INT_VALUE_EX v{};
        EXPECT_EQ(ZT_TS_GetIntValueEx(h, name, &v), ZT_OK) << name;
        return v.nValue;
    }
    uint32_t Enum(const char* name) {
        ZT_TS_ENUM_VALUE v{};
        EXPECT_EQ(ZT_TS_GetEnumValue(h, name, &v), ZT_OK) << name;
        return v.nValue;
    }
    void SetTriggerMode(bool bOn) {
        ASSERT_EQ(ZT_TS_SetEnumValueByString(h, "TriggerMode", bOn ? "On" : "Off"), ZT_OK);
    }
};

}  // namespace e2e_test
