// Open and close of the GigE device over the fake camera: the connection and its access
// modes, a failed open that leaves the camera free, stream channels and transport settings.
#include "GigEDeviceCamera.h"

#include "Modules/Base/CommonParameters.h"
#include "Modules/Stream/DeviceStreamFactory.h"
#include "Modules/Stream/GigEStream.h"
#include "Modules/Stream/StreamGrab.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

using GigEDeviceOpen = GigECameraTest;

// Walks one device object through open, close and a second open. The capture starts before Init
// and is cleared only ahead of the reopen, so lines of the first open can still be checked after
// the close.
TEST_F(GigEDeviceOpen, OpenCloseAndReopenKeepTheLoadedDescription) {
    LogCapture log;
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    EXPECT_FALSE(device.IsDeviceConnected());
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(device.IsDeviceConnected());
    EXPECT_NE(device.GetDevHandle(), nullptr);
    EXPECT_EQ(device.GetAccessMode(), kExclusive);
    EXPECT_TRUE(device.GetGenICam()->IsOpen());
    uint32_t count = 0;
    ASSERT_EQ(device.GetStreamChannelNum(&count), ZT_OK);
    EXPECT_EQ(count, 1u);
    // The node map reads the camera's registers through the device's port.
    ZT_TS_INT_VALUE_EX width{};
    ASSERT_EQ(device.GetGenICam()->GetIntValueEx("Width", &width), ZT_OK);
    EXPECT_EQ(width.nValue, static_cast<int64_t>(m_camera.Reg(kWidthRegister)));
    // The refusal must leave the first open intact, since the close that follows still has to
    // succeed.
    EXPECT_EQ(device.OpenDevice(kExclusive, 0), ZT_E_BAD_STATE) << "already open";

    ASSERT_EQ(device.CloseDevice(), ZT_OK);
    EXPECT_FALSE(device.IsDeviceConnected());
    EXPECT_EQ(device.GetDevHandle(), nullptr);
    EXPECT_FALSE(device.GetGenICam()->IsOpen());
    // The node map object outlives the close, so it can still be called. It answers with a state
    // error instead of reading through a port that is gone, and only the status is checked, not
    // what is left in width.
    EXPECT_EQ(device.GetGenICam()->GetIntValueEx("Width", &width), ZT_E_BAD_STATE);
    EXPECT_EQ(device.GetAccessMode(), 1u);
    EXPECT_EQ(device.CloseDevice(), ZT_E_BAD_STATE);
    EXPECT_TRUE(log.Contains("RecordThread Start")) << "the open starts the record pass";
    EXPECT_TRUE(log.Contains("Close device success!"));

    // The camera was released: another object takes it exclusively, then gives it back.
    {
        // This exclusive open would be refused if the first object still held control. The inner
        // scope ends the second object before the first one reopens.
        CGigEDevice other;
        ASSERT_EQ(other.Init(&m_record), ZT_OK);
        ASSERT_EQ(other.OpenDevice(kExclusive, 0), ZT_OK);
        EXPECT_EQ(other.OnDestroy(), 0);  // closes the camera
        EXPECT_FALSE(other.IsDeviceConnected());
    }

    // Drops the lines of the first open, so that the two absence checks below judge the reopen
    // alone.
    log.Clear();
    ASSERT_EQ(device.OpenDevice(kControl, 0), ZT_OK);
    EXPECT_EQ(device.GetAccessMode(), kControl);
    EXPECT_FALSE(log.Contains("Load XML success")) << "the node map of the first open stays";
    EXPECT_FALSE(log.Contains("Get GenICamXML From")) << "the description is not fetched again";
    ASSERT_EQ(device.GetGenICam()->GetIntValueEx("Width", &width), ZT_OK);
    EXPECT_EQ(device.OnDestroy(), 0);
    EXPECT_FALSE(device.IsDeviceConnected());
}

// A second application's open while one holds the camera, by the two access modes.
TEST_F(GigEDeviceOpen, AccessModesOfASecondOpen) {
    // The first open takes control in each row, so a second open that also wants control is
    // refused, whether exclusive (1) or control (3). Monitor (7) can join while the controller
    // stays connected.
    const struct {
        uint32_t nFirst;
        uint32_t nSecond;
        bool bSecondOpens;
    } cases[] = {
        {kControl, kExclusive, false},
        {kControl, kControl, false},
        {kControl, kMonitor, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "first " << c.nFirst << ", second " << c.nSecond);
        // New objects for each row, so no access mode or handle from an earlier row can influence
        // the result.
        CGigEDevice first;
        CGigEDevice second;
        ASSERT_EQ(first.Init(&m_record), ZT_OK);
        ASSERT_EQ(second.Init(&m_record), ZT_OK);
        ASSERT_EQ(first.OpenDevice(c.nFirst, 0), ZT_OK);
        // The status is kept rather than asserted here, because a refusal is the expected outcome
        // in two of the three rows.
        const uint32_t nStatus = second.OpenDevice(c.nSecond, 0);
        if (c.bSecondOpens) {
            EXPECT_EQ(nStatus, ZT_OK);
            EXPECT_TRUE(second.IsDeviceConnected());
            EXPECT_EQ(second.GetAccessMode(), c.nSecond);
        } else {
            EXPECT_EQ(nStatus, ZT_E_COMM) << "the camera does not answer a second controller";
            EXPECT_FALSE(second.IsDeviceConnected());
            EXPECT_EQ(second.GetDevHandle(), nullptr) << "a refused connect keeps no handle";
            EXPECT_EQ(second.CloseDevice(), ZT_E_BAD_STATE);
        }
        // Ends the monitor connection where there is one; after a refused open there is none to
        // end. The controller closes last, and the next row relies on finding the camera free.
        second.OnDestroy();
        ASSERT_EQ(first.CloseDevice(), ZT_OK);
    }
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    // Both earlier holders are gone by now, so the refusal comes from mode 0 itself. It shows as a
    // parameter error, not as the communication error of a busy camera.
    EXPECT_EQ(device.OpenDevice(0, 0), ZT_E_INVALID_PARAM) << "no such access mode";
    EXPECT_EQ(device.GetDevHandle(), nullptr);
}

TEST_F(GigEDeviceOpen, TheSwitchoverKeyNeverReachesTheLog) {
    // 0xBEEF is 48879 in decimal, and its hex digits are all letters, so it has a lower and an
    // upper case spelling. The loop at the end looks for all three forms.
    constexpr uint16_t kKey = 0xBEEF;
    LogCapture log;
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    // Control with switchover allowed for holders of the key; and a refused take-over.
    device.OpenDevice(5, kKey);
    CGigEDevice other;
    ASSERT_EQ(other.Init(&m_record), ZT_OK);
    // The statuses of both opens are ignored, because this test is about what they log. The first
    // object is still alive here, so this open meets a camera that was already asked for.
    other.OpenDevice(kExclusive, kKey);
    other.OnDestroy();
    device.OnDestroy();
    // Shows that the key's log line was really written, in masked form. Without this check an
    // empty log would pass the search below.
    EXPECT_TRUE(log.Contains("SwitchoverKey[***]"));
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("48879"), std::string::npos) << line;
        EXPECT_EQ(line.find("beef"), std::string::npos) << line;
        EXPECT_EQ(line.find("BEEF"), std::string::npos) << line;
    }
}

// Locations the open refuses; the camera is never left held by the failed object.
TEST_F(GigEDeviceOpen, BadLocationsFailTheOpenAndReleaseTheCamera) {
    // The good location is split at its first semicolon, and the second part keeps that semicolon.
    // The rows can then spoil one part and leave the other valid.
    const std::string strName = m_strUrl.substr(0, m_strUrl.find(';'));  // "Local:<file>.xml"
    const std::string strPlace = m_strUrl.substr(m_strUrl.find(';'));    // ";<address>;<length>"
    // Address and length are hexadecimal. 7FFFFFFF fits in 32 bits but is refused as a length,
    // while 1FFFFFFFF needs 33 bits and already fails as a number. FFFFFF00 leaves only 0x100
    // bytes below the 32-bit limit, far fewer than the 3E67 asked for. The status appears in two
    // notations: 0x80000006 read as a signed 32-bit number is -2147483642.
    const struct {
        std::string strUrl;
        uint32_t nStatus;
        const char* pLine;
    } cases[] = {
        {"LOCAL" + m_strUrl.substr(5), ZT_E_NO_RESOURCE,
         "ParseXmlURL URL info failed, nRet[0x80000006]"},
        {"http://127.0.0.1/desc.xml", ZT_E_NO_RESOURCE, "ParseXmlURL URL info failed"},
        {"Local:desc" + strPlace, ZT_E_NO_RESOURCE, "nRet[-2147483642]"},
        {strName + ";10000;0", ZT_E_NO_RESOURCE, "Invalid xml length in URL"},
        {strName + ";10000;7FFFFFFF", ZT_E_NO_RESOURCE, "Invalid xml length in URL"},
        {strName + ";10000;1FFFFFFFF", ZT_E_NO_RESOURCE, "Invalid address or length in URL"},
        // Past the end of device memory: the transport refuses the read.
        {strName + ";FFFFFF00;3E67", ZT_E_INVALID_PARAM, "Read Xml Data failed"},
    };
    // The reference is needed: the row index is computed below as the distance of c from the start
    // of the array, which a copy would not give.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strUrl);
        // A capture for each row, so a message logged by an earlier row cannot satisfy this one.
        LogCapture log;
        SetUrl(c.strUrl);
        // Names run from BadUrl-0 to BadUrl-6. Each row has its own cache entry, so a description
        // stored by another open cannot stand in for the fetch that has to fail.
        const ZT_TS_DEVICE_INFO record = RecordAs(("BadUrl-" + std::to_string(&c - cases)).c_str());
        CGigEDevice device;
        ASSERT_EQ(device.Init(&record), ZT_OK);
        EXPECT_EQ(device.OpenDevice(kExclusive, 0), c.nStatus);
        EXPECT_TRUE(log.Contains(c.pLine));
        EXPECT_TRUE(log.Contains("Get xml file, Ret[0x"));
        EXPECT_FALSE(device.IsDeviceConnected());
        EXPECT_EQ(device.GetDevHandle(), nullptr) << "the failed fetch released the connection";
        EXPECT_EQ(device.CloseDevice(), ZT_E_BAD_STATE);

        SetUrl(m_strUrl);
        CGigEDevice next;
        ASSERT_EQ(next.Init(&m_record), ZT_OK);
        EXPECT_EQ(next.OpenDevice(kExclusive, 0), ZT_OK) << "the camera is free again";
        // The camera has to be given back here, or the exclusive open of the formerly failed
        // object would be refused.
        next.OnDestroy();
        // The failed object opens too once the camera tells a good location.
        EXPECT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
        device.OnDestroy();
    }
}

TEST_F(GigEDeviceOpen, StreamChannelsAsTheCameraReportsThem) {
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    uint32_t count = 0;
    EXPECT_EQ(device.GetStreamChannelNum(&count), ZT_E_BAD_STATE);
    // Channel 0 with a stream of its own: the open hands it the connection.
    DeviceStreamArgs args;
    args.nTLayerType = ZT_TLAYER_GIGE;
    args.strLogTag = device.GetDevID();
    // The cast relies on the layer type set in args. The factory's owning pointer is released, and
    // the raw one is kept only to compare handles after the open.
    auto* pStream = static_cast<CGigEStream*>(CreateDeviceStream(args).release());
    // Attached before the open, because it is the open that passes the connection on to the
    // stream.
    device.GetStreamGrab()->AttachStream(pStream);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    EXPECT_TRUE(device.GetStreamGrab()->IsOpened());
    EXPECT_EQ(pStream->GetDevHandle(), device.GetDevHandle());
    ASSERT_EQ(device.CloseDevice(), ZT_OK);
    EXPECT_FALSE(device.GetStreamGrab()->IsOpened());

    // A camera with three channels: an engine for each, kept for the object's life.
    m_camera.SetReg(kStreamChannelsRegister, 3);
    // The register was changed while the device was closed, so the same object now goes from one
    // channel to three.
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    ASSERT_EQ(device.GetStreamChannelNum(&count), ZT_OK);
    EXPECT_EQ(count, 3u);
    CStreamGrab* engines[3] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_EQ(device.GetStreamHandle(i, &engines[i]), ZT_OK);
        ASSERT_NE(engines[i], nullptr);
        EXPECT_EQ(engines[i]->GetStreamIndex(), i);
        EXPECT_EQ(engines[i]->GetDevice(), &device);
        EXPECT_FALSE(device.IsChannelGrabbing(i));
    }
    EXPECT_EQ(engines[0], device.GetStreamGrab());
    CStreamGrab* pGrab = nullptr;
    // Valid indexes are 0 to 2, so 3 is the first one past the end. One accessor reports it by
    // status, the other by a null pointer.
    EXPECT_EQ(device.GetStreamHandle(3, &pGrab), ZT_E_INVALID_PARAM);
    EXPECT_EQ(device.GetChannelGrab(3), nullptr);

    // 99 is a marker: it is still there afterwards only if the refused starts never wrote a failed
    // channel.
    uint32_t failed = 99;
    EXPECT_EQ(device.StartMultiGrabbing(0, &failed), ZT_E_INVALID_PARAM);
    // The first argument is a bit mask of channels. 1u << 5 selects channel 5 alone, while this
    // camera has bits 0 to 2; the mask 0 above selects nothing.
    EXPECT_EQ(device.StartMultiGrabbing(1u << 5, &failed), ZT_E_INVALID_PARAM) << "no channel 5";
    EXPECT_EQ(failed, 99u);
    // Both starts were refused, so there is no grabbing to stop.
    EXPECT_EQ(device.StopMultiGrabbing(), ZT_E_BAD_STATE);

    ASSERT_EQ(device.CloseDevice(), ZT_OK);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    CStreamGrab* pAgain = nullptr;
    ASSERT_EQ(device.GetStreamHandle(2, &pAgain), ZT_OK);
    EXPECT_EQ(pAgain, engines[2]);
    device.OnDestroy();
}

TEST_F(GigEDeviceOpen, CommonParametersReachTheTransport) {
    TempDir dir;
    const std::string strIni =
        dir.Write("CommonParameters.ini",
                  "[GIGE]\nGvcpTimeout=700\nRetryGvcpTimes=4\nGvspTimeout=900\n"
                  "ResendTimeout=30\nResendMaxRetryTimes=5\nResendTimeInterval=7\n");
    // The parameters live in a process-wide instance and are loaded before the device is made, so
    // its open finds them in place.
    ASSERT_EQ(CCommonParameters::GetInstance().LoadConfigFile(strIni.c_str()), ZT_OK);
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    void* h = device.GetDevHandle();
    uint32_t value = 0;
    // The values are read back from the transport's handle, not from the device object. The five
    // expected numbers all differ, so a setting stored in another's place would show.
    ASSERT_EQ(ZT_GEV_GetGvcpTimeout(h, &value), ZT_OK);
    EXPECT_EQ(value, 700u);
    ASSERT_EQ(ZT_GEV_GetRetryGvcpTimes(h, &value), ZT_OK);
    EXPECT_EQ(value, 4u);
    ASSERT_EQ(ZT_GEV_GetGvspTimeoutEx(h, 0, &value), ZT_OK);
    EXPECT_EQ(value, 900u);
    ASSERT_EQ(ZT_GEV_GetResendMaxRetryTimesEx(h, 0, &value), ZT_OK);
    EXPECT_EQ(value, 5u);
    ASSERT_EQ(ZT_GEV_GetResendTimeIntervalEx(h, 0, &value), ZT_OK);
    EXPECT_EQ(value, 7u);
    device.OnDestroy();
}

TEST_F(GigEDeviceOpen, DeviceInfoIsAskedOfTheCamera) {
    // The stored model name differs from the camera's own, which tells an answer from the camera
    // apart from a copy of the record. The device is never opened in this test.
    const ZT_TS_DEVICE_INFO record = RecordAs("StoredModel");
    CGigEDevice device;
    ASSERT_EQ(device.Init(&record), ZT_OK);
    ZT_TS_DEVICE_INFO info;
    // A nonzero fill makes untouched bytes recognisable: four of them read as 0xABABABAB, where a
    // zeroed structure would look the same as written zeros.
    std::memset(&info, 0xAB, sizeof(info));
    ASSERT_EQ(device.GetDeviceInfo(&info), ZT_OK);
    const ZT_GIGE_DEVICE_INFO& gige = info.SpecialInfo.stGigEInfo;
    EXPECT_EQ(info.nTLayerType, ZT_TLAYER_GIGE);
    EXPECT_STREQ(gige.chSerialNumber, kSerial);
    EXPECT_STREQ(gige.chModelName, m_record.SpecialInfo.stGigEInfo.chModelName)
        << "the camera's, not the record's";
    EXPECT_EQ(gige.nCurrentIp, m_record.SpecialInfo.stGigEInfo.nCurrentIp);
    EXPECT_EQ(gige.nOrigin, 0xABABABABu) << "bytes past the camera's answer are not written";
    EXPECT_EQ(device.GetDeviceInfo(nullptr), ZT_E_INVALID_PARAM);
}

TEST_F(GigEDeviceOpen, FeatureFilesWaitForAnOpenDeviceThenReachTheNodeMap) {
    TempDir dir;
    const std::string strFile = dir.File("features.ini");
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    // The device is still closed here, so the parameter error shows that the null name is checked
    // before the open state.
    EXPECT_EQ(device.FeatureLoad(nullptr, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(device.FeatureSave(strFile.c_str(), nullptr), ZT_E_BAD_STATE);
    EXPECT_EQ(device.FeatureLoad(strFile.c_str(), nullptr), ZT_E_BAD_STATE);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    EXPECT_EQ(device.FeatureSave(nullptr, nullptr), ZT_E_INVALID_PARAM);
    // The expected status is whatever the node map itself returns for the same file, so the test
    // holds whether or not this camera's features can be saved. Both calls run, and both name the
    // same file.
    EXPECT_EQ(device.FeatureSave(strFile.c_str(), nullptr),
              device.GetGenICam()->FeatureSave(strFile.c_str(), nullptr));
    EXPECT_EQ(device.FeatureLoad(strFile.c_str(), nullptr),
              device.GetGenICam()->FeatureLoad(strFile.c_str(), nullptr));
    device.OnDestroy();
    // The node map was reached before, but destroying the device closes it, and the load is
    // refused again as it was before the open.
    EXPECT_EQ(device.FeatureLoad(strFile.c_str(), nullptr), ZT_E_BAD_STATE);
}

}  // namespace
