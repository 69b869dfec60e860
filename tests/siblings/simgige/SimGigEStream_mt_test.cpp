// Frames of the simulated camera through the transport library's stream entries, at the size
// and format set through the description; software-triggered frames one at a time.
#include "SimGigEStandIn.h"

#include "BasicComponent/Tools/XmlParse.h"
#include "proto/GvcpWire.h"

#include <cstring>
#include <memory>

using namespace simgige_test;

namespace {

// The tests read just the leading pointer, which is the buffer they must hand back; the 320 bytes
// behind it are room for the rest of the record, so the structure must not be made smaller than
// what the entry fills.
struct FrameOut {
    uint8_t* pBufAddr = nullptr;
    uint8_t rest[320] = {};
};

class SimGigEStream : public SimGigEStandIn {
  protected:
    std::unique_ptr<StandInPort> port;
    // The parser is given the raw pointer of the port in Load(), so it is declared after it:
    // members are destroyed in reverse order and the parser goes first.
    std::unique_ptr<nsTessaro::CZtXmlParse> parse;

    // A failed ASSERT returns from this helper alone, not from the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE; otherwise they would go on with a null parser.
    void Load() {
        const std::string xml = Description();
        ASSERT_FALSE(xml.empty());
        port = std::make_unique<StandInPort>(lib, h);
        parse = std::make_unique<nsTessaro::CZtXmlParse>("Sim(SIMS01)");
        ASSERT_EQ(parse->XML_LoadFromData(port.get(), xml.data(), uint32_t(xml.size())), ZT_OK);
    }
    // What the library does at grab start: the payload size query, the stream start, then
    // AcquisitionStart through the description.
    void Start(uint32_t width, uint32_t height, uint32_t pixelFormat) {
        // The payload size is asked for twice, from the camera's description here and from the
        // library for the same geometry below. The two must agree before a stream is opened with
        // it.
        ZT_TS_INT_VALUE_EX payload{};
        ASSERT_EQ(parse->GetIntValueEx("PayloadSize", &payload, true), ZT_OK);
        ZT_GEV_STREAM_PARAM p{};
        p.nWidth = width;
        p.nHeight = height;
        p.nPixelFormat = pixelFormat;
        uint64_t size = 0;
        uint32_t align = 0;
        ASSERT_EQ(lib.ZT_GEV_GetPayloadSizeEx(h, 0, &p, &size, &align), ZT_OK);
        ASSERT_EQ(int64_t(size), payload.nValue);
        p.nPayloadSize = uint32_t(size);
        // The receiving side is opened before the camera is told to send, so the first frames have
        // somewhere to go.
        ASSERT_EQ(lib.ZT_GEV_StartAcquisitionEx(h, 0, &p), ZT_OK);
        ASSERT_EQ(parse->SetCommandValue("AcquisitionStart"), ZT_OK);
    }
    // Takes down in the opposite order, camera first. EXPECT instead of ASSERT lets the stream be
    // stopped even when the command fails.
    void Stop() {
        EXPECT_EQ(parse->SetCommandValue("AcquisitionStop"), ZT_OK);
        EXPECT_EQ(lib.ZT_GEV_StopAcquisitionEx(h, 0), ZT_OK);
    }
};

}  // namespace

TEST_F(SimGigEStream, FramesArriveAtTheSizeSetThroughTheDescription) {
    ASSERT_NO_FATAL_FAILURE(Load());
    struct Case {
        uint32_t width, height;
        const char* format;
        // The third byte from the right of each code is the bits per pixel, which fits the last
        // column: 0x08, 0x10 and 0x18 are 8, 16 and 24 bits, hence 1, 2 and 3 bytes.
        uint32_t pfnc, bytesPerPixel;
    } cases[] = {
        {320, 240, "Mono8", 0x01080001, 1},
        {200, 100, "Mono16", 0x01100007, 2},
        {64, 48, "RGB8", 0x02180014, 3},
    };
    // Size and format are written while nothing streams, as Start() reads the payload size that
    // follows from them; Stop() at the end of a pass makes room for the next case.
    for (const Case& c : cases) {
        ASSERT_EQ(parse->SetIntValue("Width", c.width), ZT_OK);
        ASSERT_EQ(parse->SetIntValue("Height", c.height), ZT_OK);
        ASSERT_EQ(parse->SetEnumValueByString("PixelFormat", c.format), ZT_OK);
        ASSERT_EQ(parse->SetFloatValue("AcquisitionFrameRate", 50.0f), ZT_OK);
        ASSERT_NO_FATAL_FAILURE(Start(c.width, c.height, c.pfnc));
        uint64_t last = 0;
        for (int i = 0; i < 3; ++i) {
            FrameOut out;
            ZT_GEV_FRAME_INFO rec{};
            ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 3000), ZT_OK)
                << c.format << " frame " << i;
            EXPECT_EQ(rec.nWidth, c.width);
            EXPECT_EQ(rec.nHeight, c.height);
            EXPECT_EQ(rec.nPixelFormat, c.pfnc);
            // For the second case this is 200 * 100 * 2 = 40000 bytes, so rows without padding are
            // expected.
            EXPECT_EQ(rec.nFrameLen, c.width * c.height * c.bytesPerPixel);
            EXPECT_EQ(rec.nIncomplete, 0u);
            // Numbers must rise but may skip: a repeated or reordered frame fails, a dropped one
            // does not. As last starts at 0, the first number must be at least 1.
            EXPECT_GT(rec.nFrameNum, last);
            last = rec.nFrameNum;
            ASSERT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);
        }
        Stop();
    }
}

TEST_F(SimGigEStream, SoftwareTriggerSendsOneFrameAtATime) {
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_EQ(parse->SetIntValue("Width", 128), ZT_OK);
    ASSERT_EQ(parse->SetIntValue("Height", 64), ZT_OK);
    // The selector comes first because mode and source apply to the trigger it has chosen.
    ASSERT_EQ(parse->SetEnumValueByString("TriggerSelector", "FrameStart"), ZT_OK);
    ASSERT_EQ(parse->SetEnumValueByString("TriggerMode", "On"), ZT_OK);
    ASSERT_EQ(parse->SetEnumValueByString("TriggerSource", "Software"), ZT_OK);
    ASSERT_NO_FATAL_FAILURE(Start(128, 64, 0x01080001));
    FrameOut out;
    ZT_GEV_FRAME_INFO rec{};
    // This wait is meant to run out, so its time-out is a tenth of the one used where a frame is
    // due.
    EXPECT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 300), ZT_E_NO_DATA)
        << "no trigger, no frame";
    for (int i = 0; i < 2; ++i) {
        // One command is followed by one grab, and the buffer goes back before the next trigger.
        ASSERT_EQ(parse->SetCommandValue("TriggerSoftware"), ZT_OK);
        ASSERT_EQ(lib.ZT_GEV_GetImageBufferEx(h, 0, &out, &rec, 3000), ZT_OK) << "trigger " << i;
        EXPECT_EQ(rec.nWidth, 128u);
        EXPECT_EQ(rec.nFrameLen, 128u * 64u);
        ASSERT_EQ(lib.ZT_GEV_FreeImageBufferEx(h, 0, out.pBufAddr), ZT_OK);
    }
    Stop();
}
