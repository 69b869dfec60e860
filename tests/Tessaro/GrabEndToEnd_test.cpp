// The main road through the exported functions: open, features, grabbing by lending and by
// copying, trigger, stop and restart, the description cache, feature files and the XML copy.
#include "GrabEndToEnd.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace e2e_test;

namespace {

[[maybe_unused]] ::testing::Environment* const g_pDirs =
    ::testing::AddGlobalTestEnvironment(new ProcessDirs);

class GrabEndToEnd : public SimCameraTest {};

// A lent frame, given back when the scope ends.
class LentFrame {
  public:
    LentFrame(void* hHandle, uint32_t nMs) : m_h(hHandle) {
        std::memset(&m_stFrame, 0, sizeof(m_stFrame));
        m_nStatus = ZT_TS_GetImageBuffer(m_h, &m_stFrame, nMs);
    }
    ~LentFrame() {
        if (m_nStatus == ZT_OK) {
            EXPECT_EQ(ZT_TS_FreeImageBuffer(m_h, &m_stFrame), ZT_OK);
        }
    }
    LentFrame(const LentFrame&) = delete;
    LentFrame& operator=(const LentFrame&) = delete;
    uint32_t Status() const { return m_nStatus; }
    const ZT_TS_FRAME_INFO& Info() const { return m_stFrame.stFrameInfo; }
    const uint8_t* Data() const { return m_stFrame.pBufAddr; }

  private:
    void* m_h;
    ZT_TS_FRAME_OUT m_stFrame;
    uint32_t m_nStatus;
};

}  // namespace

TEST_F(GrabEndToEnd, OpenedCameraReportsOneChannelAndItsStreamHandleLendsFrames) {
    uint32_t nChannels = 0;
    ASSERT_EQ(ZT_TS_GetStreamChannelNum(h, &nChannels), ZT_OK);
    EXPECT_EQ(nChannels, 1u);
    void* hStream = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(h, 0, &hStream), ZT_OK);
    ASSERT_NE(hStream, nullptr);
    void* hNone = nullptr;
    EXPECT_EQ(ZT_TS_GetStreamHandle(h, nChannels, &hNone), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(ZT_TS_IsDeviceConnected(h));
    EXPECT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_E_BAD_STATE) << "opened twice";
    // Closed, the device has no channels to tell of; opened again, the same stream handle.
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    EXPECT_EQ(ZT_TS_GetStreamChannelNum(h, &nChannels), ZT_E_BAD_STATE);
    ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    void* hAgain = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(h, 0, &hAgain), ZT_OK);
    EXPECT_EQ(hAgain, hStream);
    // The stream handle is not a device: start and stop go through the device.
    EXPECT_EQ(ZT_TS_StartGrabbing(hStream), ZT_E_HANDLE);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    {
        LentFrame frame(hStream, kFrameWaitMs);
        ASSERT_EQ(frame.Status(), ZT_OK);
        EXPECT_EQ(frame.Info().nWidthEx, 64u);
        EXPECT_EQ(frame.Info().nHeightEx, 48u);
        ASSERT_NE(frame.Data(), nullptr);
    }
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

TEST_F(GrabEndToEnd, FeaturesWrittenAreReadBackAndSeenInTheFrames) {
    struct Case {
        uint32_t nWidth, nHeight, nPixel, nBytesPerPixel;
    };
    const Case cases[] = {
        {80, 60, kPixelMono8, 1}, {32, 16, kPixelMono16, 2}, {128, 8, kPixelMono8, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.nWidth << "x" << c.nHeight << " 0x" << std::hex << c.nPixel);
        ASSERT_EQ(ZT_TS_SetIntValue(h, "Width", c.nWidth), ZT_OK);
        ASSERT_EQ(ZT_TS_SetIntValueEx(h, "Height", c.nHeight), ZT_OK);
        ASSERT_EQ(ZT_TS_SetEnumValue(h, "PixelFormat", c.nPixel), ZT_OK);
        EXPECT_EQ(Int("Width"), c.nWidth);
        EXPECT_EQ(Int("Height"), c.nHeight);
        EXPECT_EQ(Enum("PixelFormat"), c.nPixel);
        EXPECT_EQ(Int("PayloadSize"), int64_t(c.nWidth) * c.nHeight * c.nBytesPerPixel);
        // The camera holds what was written.
        uint32_t nW = 0, nH = 0;
        ASSERT_EQ(ZTSIM_GetGigEImageSize(m_hSim, &nW, &nH), ZT_OK);
        EXPECT_EQ(nW, c.nWidth);
        EXPECT_EQ(nH, c.nHeight);

        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        {
            LentFrame frame(h, kFrameWaitMs);
            ASSERT_EQ(frame.Status(), ZT_OK);
            EXPECT_EQ(frame.Info().nWidthEx, c.nWidth);
            EXPECT_EQ(frame.Info().nHeightEx, c.nHeight);
            EXPECT_EQ(frame.Info().nWidth, c.nWidth);
            EXPECT_EQ(frame.Info().enPixelType, c.nPixel);
            EXPECT_EQ(frame.Info().nFrameLenEx, uint64_t(c.nWidth) * c.nHeight * c.nBytesPerPixel);
            EXPECT_EQ(frame.Info().nLostPacket, 0u);
        }
        // Size and format cannot change while the stream runs.
        EXPECT_EQ(ZT_TS_SetIntValue(h, "Width", c.nWidth + 8), ZT_E_GC_ACCESS);
        ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    }
}

TEST_F(GrabEndToEnd, ExposureTimeShowsInThePixels) {
    // The simulated camera scales its ramp by 1 + gain + log10(exposure / 10 ms): at 1 ms and
    // no gain every pixel is black, at 100 ms the ramp is twice as bright.
    ASSERT_EQ(ZT_TS_SetFloatValue(h, "Gain", 0.0f), ZT_OK);
    std::vector<uint8_t> data(64 * 48);
    ZT_TS_FRAME_INFO info;
    for (float fExposure : {1000.0f, 100000.0f}) {
        SCOPED_TRACE(fExposure);
        ASSERT_EQ(ZT_TS_SetFloatValue(h, "ExposureTime", fExposure), ZT_OK);
        ZT_TS_FLOAT_VALUE v{};
        ASSERT_EQ(ZT_TS_GetFloatValue(h, "ExposureTime", &v), ZT_OK);
        EXPECT_NEAR(v.fValue, fExposure, 1.0f);
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        // A frame made before the change may still be on its way: the third one shows it.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Frame(data, info), ZT_OK);
        const uint8_t nMax = *std::max_element(data.begin(), data.begin() + info.nFrameLen);
        if (fExposure < 10000.0f) {
            EXPECT_EQ(nMax, 0u);
        } else {
            EXPECT_GT(nMax, 200u);
        }
        ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    }
}

TEST_F(GrabEndToEnd, CopyIntoTooSmallABufferReportsTheSizeNeeded) {
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::vector<uint8_t> small(64 * 48 - 1);
    ZT_TS_FRAME_INFO info;
    EXPECT_EQ(Frame(small, info), ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(info.nFrameLen, 64u * 48u);
    std::vector<uint8_t> data(64 * 48);
    ASSERT_EQ(Frame(data, info), ZT_OK);
    EXPECT_EQ(info.nFrameLen, 64u * 48u);
    EXPECT_EQ(info.nWidthEx, 64u);
    // Null pointers are refused at the export.
    EXPECT_EQ(ZT_TS_GetOneFrameTimeout(h, nullptr, 10, &info, 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_GetOneFrameTimeout(h, data.data(), 10, nullptr, 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

TEST_F(GrabEndToEnd, TriggerModeOnWithoutTriggerTimesOutAndEachSoftwareTriggerGivesOneFrame) {
    SetTriggerMode(true);
    EXPECT_EQ(Enum("TriggerMode"), 1u);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::vector<uint8_t> data(64 * 48);
    ZT_TS_FRAME_INFO info;
    EXPECT_EQ(Frame(data, info, 500), ZT_E_NO_DATA);
    {
        LentFrame frame(h, 300);
        EXPECT_EQ(frame.Status(), ZT_E_NO_DATA);
    }
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ZT_TS_SetCommandValue(h, "TriggerSoftware"), ZT_OK);
        ASSERT_EQ(Frame(data, info), ZT_OK) << "trigger " << i;
        EXPECT_EQ(info.nWidthEx, 64u);
        EXPECT_EQ(Frame(data, info, 500), ZT_E_NO_DATA) << "one frame per trigger";
    }
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

TEST_F(GrabEndToEnd, GetOneFrameExWaitsForAFrameAndTheObsoleteCallTakesTenMilliseconds) {
    SetTriggerMode(true);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::vector<uint8_t> data(64 * 48);
    ZT_TS_FRAME_INFO_OBSOLETE old;
    std::memset(&old, 0xA5, sizeof(old));
    EXPECT_EQ(ZT_TS_GetOneFrame(h, data.data(), uint32_t(data.size()), &old), ZT_E_NO_DATA);
    EXPECT_EQ(old.nWidth, 0u);
    EXPECT_EQ(old.nFrameLen, 0u);
    // One trigger: the obsolete call, polled, gets that frame in its short record.
    ASSERT_EQ(ZT_TS_SetCommandValue(h, "TriggerSoftware"), ZT_OK);
    uint32_t nStatus = ZT_E_NO_DATA;
    for (int i = 0; i < 500 && nStatus == ZT_E_NO_DATA; ++i)
        nStatus = ZT_TS_GetOneFrame(h, data.data(), uint32_t(data.size()), &old);
    ASSERT_EQ(nStatus, ZT_OK);
    EXPECT_EQ(old.nWidth, 64u);
    EXPECT_EQ(old.nHeight, 48u);
    EXPECT_EQ(old.enPixelType, kPixelMono8);
    EXPECT_EQ(old.nFrameLen, 64u * 48u);
    // The unlimited wait returns once the next trigger's frame is there.
    ASSERT_EQ(ZT_TS_SetCommandValue(h, "TriggerSoftware"), ZT_OK);
    ZT_TS_FRAME_INFO info{};
    ASSERT_EQ(ZT_TS_GetOneFrameEx(h, data.data(), uint32_t(data.size()), &info), ZT_OK);
    EXPECT_EQ(info.nHeightEx, 48u);
    EXPECT_EQ(ZT_TS_GetOneFrameEx(h, nullptr, 0, &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
}

TEST_F(GrabEndToEnd, StopAndRestartGrabbing) {
    EXPECT_EQ(ZT_TS_StopGrabbing(h), ZT_E_BAD_STATE) << "not started";
    std::vector<uint8_t> data(64 * 48);
    ZT_TS_FRAME_INFO info;
    for (int nRound = 0; nRound < 3; ++nRound) {
        SCOPED_TRACE(nRound);
        ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
        EXPECT_EQ(ZT_TS_StartGrabbing(h), ZT_E_BAD_STATE) << "started twice";
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(Frame(data, info), ZT_OK);
        {
            LentFrame frame(h, kFrameWaitMs);
            ASSERT_EQ(frame.Status(), ZT_OK);
        }
        ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
        uint32_t nAcquiring = 1;
        ASSERT_EQ(ZTSIM_ReadGigERegister(m_hSim, ZTSIM_GEV_REG_ACQUISITION, &nAcquiring), ZT_OK);
        EXPECT_EQ(nAcquiring, 0u) << "the camera was told to stop";
        EXPECT_EQ(Frame(data, info, 10), ZT_E_BAD_STATE);
        ZT_TS_FRAME_OUT out{};
        EXPECT_EQ(ZT_TS_GetImageBuffer(h, &out, 10), ZT_E_BAD_STATE);
    }
}

TEST_F(GrabEndToEnd, StartWithoutAcquisitionStartThenStopGrabbingStopsTheCamera) {
    ASSERT_EQ(ZT_TS_StartGrabbingEx(h, 0), ZT_OK);
    uint32_t nAcquiring = 1;
    ASSERT_EQ(ZTSIM_ReadGigERegister(m_hSim, ZTSIM_GEV_REG_ACQUISITION, &nAcquiring), ZT_OK);
    EXPECT_EQ(nAcquiring, 0u) << "the stream alone was started";
    std::vector<uint8_t> data(64 * 48);
    ZT_TS_FRAME_INFO info;
    EXPECT_EQ(Frame(data, info, 300), ZT_E_NO_DATA);
    // The caller starts the camera itself.
    ASSERT_EQ(ZT_TS_SetCommandValue(h, "AcquisitionStart"), ZT_OK);
    ASSERT_EQ(Frame(data, info), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    ASSERT_EQ(ZTSIM_ReadGigERegister(m_hSim, ZTSIM_GEV_REG_ACQUISITION, &nAcquiring), ZT_OK);
    EXPECT_EQ(nAcquiring, 0u) << "the stop still sends AcquisitionStop";
}

TEST_F(GrabEndToEnd, SecondOpenOfTheCameraIsServedFromTheDescriptionCache) {
    // Start from nothing: no cache, no log.
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    ASSERT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    h = nullptr;
    ASSERT_EQ(ZT_TS_Finalize(), ZT_OK);
    // Only what is inside: the library made the cache directory once, for the process.
    std::error_code ec;
    for (const std::string& dir : {ProcessDirs::CacheDir(), ProcessDirs::LogDir()})
        for (const std::string& name : ListDir(dir))
            std::filesystem::remove(dir + "/" + name, ec);

    ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &m_stInfo), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    EXPECT_EQ(ZT_TS_CloseDevice(h), ZT_E_BAD_STATE) << "closed twice";
    // The close wrote the description and its checksum into the cache.
    std::vector<std::string> files = ListDir(ProcessDirs::CacheDir());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u) << "in " << ProcessDirs::CacheDir();
    // "<key>.md5" sorts before "<key>.xml".
    EXPECT_EQ(files[1].rfind("SchemaVersion", 0), 0u) << files[1];
    ASSERT_GT(files[1].size(), 4u);
    EXPECT_EQ(files[1].substr(files[1].size() - 4), ".xml");
    EXPECT_EQ(files[0], files[1].substr(0, files[1].size() - 4) + ".md5");

    // The same handle opens again with the description it holds; grabbing works.
    ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    std::vector<uint8_t> data(64 * 48);
    ZT_TS_FRAME_INFO info;
    ASSERT_EQ(Frame(data, info), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    ASSERT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);

    // A new handle takes the description from the cache file.
    ASSERT_EQ(ZT_TS_CreateHandle(&h, &m_stInfo), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(h, ZT_ACCESS_EXCLUSIVE, 0), ZT_OK);
    EXPECT_EQ(Int("Width"), 64);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    ASSERT_EQ(Frame(data, info), ZT_OK);
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    ASSERT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
    h = nullptr;
    EXPECT_EQ(ListDir(ProcessDirs::CacheDir()).size(), 2u) << "nothing new written";

    ASSERT_EQ(ZT_TS_Finalize(), ZT_OK);  // the log is complete now
    const std::string strLog = ReadLogs();
    EXPECT_EQ(CountOf(strLog, "Get GenICamXML From device"), 1u) << strLog;
    EXPECT_EQ(CountOf(strLog, "Get GenICamXML From local File"), 1u);
    EXPECT_EQ(CountOf(strLog, "Load XML success"), 2u) << "once per handle, not at the reopen";
    ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);  // for the fixture's shut-down
}

TEST_F(GrabEndToEnd, FeatureFileRoundTripOnTheOpenedCamera) {
    tessaro_test::TempDir dir;
    const std::string strFile = dir.File("features.ini");
    ASSERT_EQ(ZT_TS_SetIntValue(h, "Width", 40), ZT_OK);
    ASSERT_EQ(ZT_TS_SetIntValue(h, "Height", 24), ZT_OK);
    ASSERT_EQ(ZT_TS_SetFloatValue(h, "ExposureTime", 2000.0f), ZT_OK);
    ASSERT_EQ(ZT_TS_SetEnumValue(h, "PixelFormat", kPixelMono16), ZT_OK);
    ASSERT_EQ(ZT_TS_FeatureSave(h, strFile.c_str()), ZT_OK);
    const std::string strSaved = tessaro_test::TempDir::Read(strFile);
    EXPECT_NE(strSaved.find("Width"), std::string::npos) << strSaved;

    ASSERT_EQ(ZT_TS_SetIntValue(h, "Width", 56), ZT_OK);
    ASSERT_EQ(ZT_TS_SetIntValue(h, "Height", 40), ZT_OK);
    ASSERT_EQ(ZT_TS_SetFloatValue(h, "ExposureTime", 5000.0f), ZT_OK);
    ASSERT_EQ(ZT_TS_SetEnumValue(h, "PixelFormat", kPixelMono8), ZT_OK);
    ZT_FEATURE_ERROR_LIST errors;
    std::memset(&errors, 0, sizeof(errors));
    ASSERT_EQ(ZT_TS_FeatureLoadEx(h, strFile.c_str(), &errors), ZT_OK);
    for (uint32_t i = 0; i < errors.nErrorNum && i < ZT_FEATURE_ERROR_MAX; ++i)
        ADD_FAILURE() << "node " << errors.stNodeError[i].szNodeName << " failed, 0x" << std::hex
                      << errors.stNodeError[i].enErrCode;
    EXPECT_EQ(Int("Width"), 40);
    EXPECT_EQ(Int("Height"), 24);
    EXPECT_EQ(Enum("PixelFormat"), kPixelMono16);
    ZT_TS_FLOAT_VALUE v{};
    ASSERT_EQ(ZT_TS_GetFloatValue(h, "ExposureTime", &v), ZT_OK);
    EXPECT_NEAR(v.fValue, 2000.0f, 1.0f);
    // The camera got the loaded values, and its frames show them.
    uint32_t nW = 0, nH = 0;
    ASSERT_EQ(ZTSIM_GetGigEImageSize(m_hSim, &nW, &nH), ZT_OK);
    EXPECT_EQ(nW, 40u);
    EXPECT_EQ(nH, 24u);
    ASSERT_EQ(ZT_TS_StartGrabbing(h), ZT_OK);
    {
        LentFrame frame(h, kFrameWaitMs);
        ASSERT_EQ(frame.Status(), ZT_OK);
        EXPECT_EQ(frame.Info().nWidthEx, 40u);
        EXPECT_EQ(frame.Info().enPixelType, kPixelMono16);
    }
    ASSERT_EQ(ZT_TS_StopGrabbing(h), ZT_OK);
    // Without a list the load runs the same; a missing file is an error.
    EXPECT_EQ(ZT_TS_FeatureLoadEx(h, strFile.c_str(), nullptr), ZT_OK);
    EXPECT_NE(ZT_TS_FeatureLoadEx(h, dir.File("missing.ini").c_str(), nullptr), ZT_OK);
}

// A caller reads as many entries as the count says: every refusal, from the frame's checks
// to a file the load does not take, leaves the count at 0.
TEST_F(GrabEndToEnd, RefusedFeatureLoadLeavesAnEmptyErrorList) {
    tessaro_test::TempDir dir;
    const std::string strMagic = "# {05D8C294-F295-4dfb-9D01-096BD04049F4}\n";
    const std::string strNoMagic = dir.Write("nomagic.ini", "# something else\nWidth\t40\n");
    const std::string strOther =
        dir.Write("other.ini", strMagic +
                                   "# GenApi persistence file (version 3.0.1)\n"
                                   "# D = X::Y --  -- Device version = 1.0.0 -- Product GUID = "
                                   "{not-this-one}\nWidth\t40\n");
    const std::string strMissing = dir.File("missing.ini");
    int nGarbage = 0;
    const struct {
        const char* pWhy;
        void* hHandle;
        const char* pFile;
    } cases[] = {
        {"null handle", nullptr, strNoMagic.c_str()},
        {"no such handle", &nGarbage, strNoMagic.c_str()},
        {"null file name", h, nullptr},
        {"missing file", h, strMissing.c_str()},
        {"no magic line", h, strNoMagic.c_str()},
        {"another product", h, strOther.c_str()},
    };
    for (const auto& c : cases) {
        ZT_FEATURE_ERROR_LIST errors;
        std::memset(&errors, 0xAB, sizeof(errors));
        EXPECT_NE(ZT_TS_FeatureLoadEx(c.hHandle, c.pFile, &errors), ZT_OK) << c.pWhy;
        EXPECT_EQ(errors.nErrorNum, 0u) << c.pWhy;
        EXPECT_EQ(errors.stNodeError[0].szNodeName[0], '\0') << c.pWhy;
    }
    ASSERT_EQ(ZT_TS_CloseDevice(h), ZT_OK);
    ZT_FEATURE_ERROR_LIST errors;
    std::memset(&errors, 0xAB, sizeof(errors));
    EXPECT_EQ(ZT_TS_FeatureLoadEx(h, strNoMagic.c_str(), &errors), ZT_E_BAD_STATE);
    EXPECT_EQ(errors.nErrorNum, 0u) << "closed device";
}

TEST_F(GrabEndToEnd, DescriptionCopiedOutLengthFirstThenWhole) {
    uint32_t nLen = 0;
    EXPECT_EQ(ZT_XML_GetGenICamXML(h, nullptr, 0, nullptr), ZT_E_INVALID_PARAM);
    ASSERT_EQ(ZT_XML_GetGenICamXML(h, nullptr, 0, &nLen), ZT_E_INVALID_PARAM);
    ASSERT_GT(nLen, 0u);
    std::vector<uint8_t> small(nLen - 1);
    uint32_t nSmallLen = 0;
    EXPECT_EQ(ZT_XML_GetGenICamXML(h, small.data(), nLen - 1, &nSmallLen), ZT_E_INVALID_PARAM);
    EXPECT_EQ(nSmallLen, nLen);
    std::vector<uint8_t> text(nLen);
    uint32_t nGot = 0;
    ASSERT_EQ(ZT_XML_GetGenICamXML(h, text.data(), nLen, &nGot), ZT_OK);
    EXPECT_EQ(nGot, nLen);
    // It is the description the camera serves.
    char szPath[4096];
    uint32_t nPathLen = 0;
    ASSERT_EQ(ZTSIM_GetGigEDescriptionPath(m_hSim, szPath, sizeof(szPath), &nPathLen), ZT_OK);
    std::string strFile = tessaro_test::TempDir::Read(szPath);
    while (!strFile.empty() && strFile.back() == '\0')
        strFile.pop_back();
    EXPECT_EQ(std::string(text.begin(), text.end()), strFile);
}

// Not here: short frames under each PartialImageOutputMode and a camera with two stream
// channels. The simulated camera sends whole frames on one channel only; those cases need a
// camera of the tests' own (tests/siblings/gige/RegisterDevice.h with GvspPeer.h) that also
// answers discovery and control on port 3956 and describes the partial-frame mode and the
// channel selector.
