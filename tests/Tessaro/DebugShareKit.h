// What the two-process sharing tests have in common: the debug tool's report line, a grab
// that notes every frame it misses, and an IPC directory of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Tessaro/Tessaro.h"
#include "Tessaro/ZtDebugModeApi.h"
#include "kit/TempDir.h"

namespace debug_share_test {

const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";

// The tool's "key=value ..." report.
inline std::map<std::string, std::string> ParseReport(const std::string& strLine) {
    std::map<std::string, std::string> fields;
    std::istringstream in(strLine);
    std::string strPair;
    while (in >> strPair) {
        const size_t at = strPair.find('=');
        if (at != std::string::npos)
            fields[strPair.substr(0, at)] = strPair.substr(at + 1);
    }
    return fields;
}

// The report of a tool on a camera that serves its registers and the description in its
// memory, without event forwarding: the serial number and width as the owner reads them, the
// tool's write of 7 read back.
inline void ExpectRegistersAndMemoryDescription(std::map<std::string, std::string>& fields,
                                                const std::string& strSerial, int64_t nWidth) {
    EXPECT_EQ(fields["serial"], strSerial.substr(0, 16));
    EXPECT_EQ(fields["width"], std::to_string(nWidth));
    EXPECT_EQ(fields["gain"], "7");
    // The loaded description is not served; the one in the camera's memory is.
    EXPECT_EQ(fields["xmlret"], "0x80000001");
    EXPECT_NE(fields["debugxml"], "0");
    EXPECT_EQ(fields["debugdescription"], "1");
    EXPECT_EQ(fields["eventon"], "0x80000001");
    EXPECT_EQ(fields["namedoff"], "0x80000001");
}

// A camera handle made before the debug mode is set, closed. In debug mode 1 the camera opens
// described by the description in its memory and works; a debug open of the camera already
// open is refused and leaves it open and working.
inline void ExpectDebugModeOpens(void* h) {
    ZT_TS_INT_VALUE_EX stWidth;
    std::memset(&stWidth, 0, sizeof(stWidth));
    ASSERT_EQ(ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_ON), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(h, 1, 0), ZT_OK);
    EXPECT_EQ(ZT_TS_GetIntValueEx(h, "Width", &stWidth), ZT_OK);
    EXPECT_GT(stWidth.nValue, 0);
    std::string strXml(0x300000, '\0');
    uint32_t nLength = 0;
    EXPECT_EQ(ZT_XML_GetGenICamXML(h, reinterpret_cast<uint8_t*>(&strXml[0]),
                                   static_cast<uint32_t>(strXml.size()), &nLength),
              ZT_OK);
    strXml.resize(nLength);
    EXPECT_NE(strXml.find("<RegisterDescription"), std::string::npos);
    EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_OK);

    ASSERT_EQ(ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_OFF), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(h, 1, 0), ZT_OK);
    ASSERT_EQ(ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_ON), ZT_OK);
    EXPECT_EQ(ZT_TS_OpenDevice(h, 1, 0), ZT_E_BAD_STATE);
    EXPECT_TRUE(ZT_TS_IsDeviceConnected(h));
    ZT_TS_INT_VALUE_EX stAgain;
    std::memset(&stAgain, 0, sizeof(stAgain));
    EXPECT_EQ(ZT_TS_GetIntValueEx(h, "Width", &stAgain), ZT_OK);
    EXPECT_EQ(stAgain.nValue, stWidth.nValue);
    EXPECT_EQ(ZT_TS_SetDebugToolMode(ZT_DEBUG_TOOL_OFF), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
}

inline bool Exists(const std::string& strPath) {
    struct stat st;
    return lstat(strPath.c_str(), &st) == 0;
}

// Takes frames until stopped; notes every gap in the frame numbers and every lost packet.
class FrameTaker {
  public:
    FrameTaker(void* h, uint32_t nFrameBytes, uint32_t nWaitMs)
        : m_h(h), m_nFrameBytes(nFrameBytes), m_nWaitMs(nWaitMs), m_thread([this] { Run(); }) {}
    ~FrameTaker() { Stop(); }
    FrameTaker(const FrameTaker&) = delete;
    FrameTaker& operator=(const FrameTaker&) = delete;
    void Stop() {
        m_bStop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t Frames() const { return m_nFrames.load(); }
    uint64_t Gaps() const { return m_nGaps.load(); }
    uint64_t LostPackets() const { return m_nLostPackets.load(); }
    uint32_t Failures() const { return m_nFailures.load(); }

  private:
    void Run() {
        std::vector<uint8_t> data(m_nFrameBytes);
        bool bFirst = true;
        uint32_t nLast = 0;
        while (!m_bStop.load()) {
            ZT_TS_FRAME_INFO info{};
            const uint32_t nRet = ZT_TS_GetOneFrameTimeout(
                m_h, data.data(), static_cast<uint32_t>(data.size()), &info, m_nWaitMs);
            if (nRet != ZT_OK) {
                m_nFailures.fetch_add(1);
                continue;
            }
            if (!bFirst && info.nFrameNum != nLast + 1)
                m_nGaps.fetch_add(1);
            bFirst = false;
            nLast = info.nFrameNum;
            m_nLostPackets.fetch_add(info.nLostPacket);
            m_nFrames.fetch_add(1);
        }
    }

    void* m_h;
    const uint32_t m_nFrameBytes;
    const uint32_t m_nWaitMs;
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nFrames{0};
    std::atomic<uint64_t> m_nGaps{0};
    std::atomic<uint64_t> m_nLostPackets{0};
    std::atomic<uint32_t> m_nFailures{0};
    std::thread m_thread;
};

// XDG_RUNTIME_DIR, where the pipes and the shared table live, in a directory of the test's
// own for as long as the object lives; set before the camera opens, since the open registers
// with the debug manager, whose check thread looks into the directory from then on.
class ScopedRuntimeDir {
  public:
    ScopedRuntimeDir() {
        const char* p = getenv("XDG_RUNTIME_DIR");
        m_bHad = p != nullptr;
        if (p != nullptr)
            m_strSaved = p;
        EXPECT_EQ(mkdir(m_dir.File("run").c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", m_dir.File("run").c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        if (m_bHad)
            setenv("XDG_RUNTIME_DIR", m_strSaved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
    ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;
    // The request pipe an owner serves for the camera of that serial number.
    std::string PipeFile(const std::string& strSerial) const {
        return m_dir.File("run/tessaro/pipe-") + strSerial + ".req";
    }

  private:
    tessaro_test::TempDir m_dir;
    std::string m_strSaved;
    bool m_bHad = false;
};

}  // namespace debug_share_test
