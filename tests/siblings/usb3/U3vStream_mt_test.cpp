// The USB3 Vision stand-in's threads: the stream (frames from the camera with leader and
// trailer checks, chunks, user buffers, the extra stream), events and the disconnect report.
#include "U3vLib.h"
#include "U3vRecords.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

using namespace u3vtest;
using namespace ztsim;

namespace {

// Has no initialisers, unlike the info structures of the entries it is used with; grab() clears it
// before each call.
struct FrameOut {
    uint8_t* pBufAddr;
    uint8_t rest[320];
};

struct FrameInfo {
    uint32_t nWidth, nHeight, nPixelType, nFrameLen;
    uint64_t nFrameNum;
    uint32_t nTsHigh, nTsLow;
    uint64_t nHostTime;
    uint32_t nSeconds, nCycles, nCycleOffset;
    float fGain, fExposure;
    uint32_t nAverage, nRed, nGreen, nBlue, nFrameCounter, nTriggerIndex, nInput, nOutput;
    uint16_t nOffsetX, nOffsetY, nChunkWidth, nChunkHeight;
    uint32_t nChunkCount;
    void* pChunkList;
};
// The fields up to nChunkHeight take 100 bytes, the chunk count makes 104 and an 8-byte pointer
// 112, with no padding between. A field inserted or widened by mistake stops the build here.
static_assert(sizeof(FrameInfo) == 112, "frame information");

// Stream exception codes as the callbacks see them.
struct Exceptions {
    std::mutex lock;
    std::vector<uint32_t> codes;
    bool has(uint32_t code) {
        std::lock_guard<std::mutex> guard(lock);
        for (uint32_t c : codes)
            if (c == code)
                return true;
        return false;
    }
    // Static because the entry takes a plain function pointer; the object travels in the user
    // argument. The first word of the record is the exception code.
    static void Record(uint32_t* record, void* user) {
        auto* self = static_cast<Exceptions*>(user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->codes.push_back(record[0]);
    }
};

class U3vStreaming : public U3vFixture {
  protected:
    void SetUp() override {
        U3vFixture::SetUp();
        ZTSIM_U3V_CAMERA_CONFIG config{};
        // A small sensor keeps frames short: 64 * 32 is 2048 pixels.
        config.nSensorWidth = 64;
        config.nSensorHeight = 32;
        ASSERT_EQ(lib.AddCamera(&config, nullptr), ZT_OK);
        connect();
        // Borrowed from the library, which owns the camera; it is not to be deleted here.
        cam = lib.camera(0);
    }
    // Stops the stream before the base class destroys the handle. The status is ignored because
    // many tests get here without a running stream.
    void TearDown() override {
        if (hHandle != nullptr)
            lib.ZT_U3V_StopAcquisition(hHandle);
        U3vFixture::TearDown();
    }
    // Starts the camera by a register write. Tests call it after StartAcquisition, so the host is
    // ready for the first frame.
    void startCamera() { ASSERT_EQ(writeFeature("AcquisitionStart", 1), ZT_OK); }
    // Both records are cleared first, so values left from an earlier frame cannot satisfy a check
    // when the call fills nothing in.
    uint32_t grab(FrameOut* out, FrameInfo* info, uint64_t* user = nullptr,
                  uint32_t timeout = 3000) {
        std::memset(out, 0, sizeof(*out));
        std::memset(info, 0, sizeof(*info));
        return lib.ZT_U3V_GetImageBufferEx(hHandle, out, info, user, timeout);
    }
    simcam::Camera* cam = nullptr;
};

}  // namespace

TEST_F(U3vStreaming, LendsFramesInOrderAndTakesThemBack) {
    // Sets the number that the count of ready frames is compared with further down.
    EXPECT_EQ(lib.ZT_U3V_SetImageNodeNum(hHandle, 4), ZT_OK);
    FrameOut out;
    FrameInfo info;
    EXPECT_EQ(grab(&out, &info), ZT_E_BAD_STATE) << "no stream yet";
    ASSERT_EQ(lib.ZT_U3V_StartAcquisition(hHandle, 100), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_StartAcquisition(hHandle, 100), ZT_E_BAD_STATE) << "started twice";
    EXPECT_EQ(lib.ZT_U3V_SetTransferSize(hHandle, 0x10000), ZT_E_BAD_STATE)
        << "layout fixed while streaming";
    // An open stream without frames is a different answer from no stream at all, which gave
    // ZT_E_BAD_STATE above.
    EXPECT_EQ(grab(&out, &info, nullptr, 50), ZT_E_NO_DATA) << "the camera is not acquiring";
    startCamera();

    int64_t payload = 0;
    ASSERT_EQ(cam->getInt("PayloadSize", &payload), ZT_OK);
    uint64_t lastFrame = 0;
    for (int i = 0; i < 5; ++i) {
        // Starts at a value other than 0, so the check below shows that the call overwrites it.
        uint64_t user = 99;
        ASSERT_EQ(grab(&out, &info, &user), ZT_OK);
        ASSERT_NE(out.pBufAddr, nullptr);
        EXPECT_EQ(info.nWidth, 64u);
        EXPECT_EQ(info.nHeight, 32u);
        EXPECT_EQ(info.nPixelType, simcam::pf::Mono8);
        EXPECT_EQ(info.nFrameLen, uint32_t(payload));
        EXPECT_GT(info.nFrameNum, lastFrame);
        EXPECT_NE(info.nHostTime, 0u);
        EXPECT_EQ(user, 0u) << "library buffers carry no user value";
        lastFrame = info.nFrameNum;
        EXPECT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, out.pBufAddr), ZT_OK);
        // Once returned, the address no longer counts as lent, even though the buffer itself still
        // exists.
        EXPECT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, out.pBufAddr), ZT_E_BUFFER_NOT_FOUND)
            << "freed twice";
    }
    // The frame information is mandatory, while the user value pointer may be null, as in most
    // grabs here.
    EXPECT_EQ(lib.ZT_U3V_GetImageBufferEx(hHandle, &out, nullptr, nullptr, 10), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, nullptr), ZT_E_INVALID_PARAM);

    // With every buffer ready, the count says so; clearing gives them back.
    ASSERT_TRUE(PollUntil([&] {
        // Frames come in on another thread, so the count has to be polled. It can reach 4 because
        // the loop above has given every buffer back.
        uint32_t n = 0;
        return lib.ZT_U3V_GetValidImageNum(hHandle, &n) == ZT_OK && n == 4;
    }));
    EXPECT_EQ(lib.ZT_U3V_ClearImageBuffer(hHandle), ZT_OK);
    ASSERT_EQ(grab(&out, &info), ZT_OK);
    // Kept apart because the next grab() clears out, and the address is needed after the stop.
    uint8_t* lent = out.pBufAddr;
    EXPECT_EQ(lib.ZT_U3V_StopAcquisition(hHandle), ZT_OK);
    EXPECT_EQ(grab(&out, &info, nullptr, 10), ZT_E_BAD_STATE);
    EXPECT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, lent), ZT_OK) << "a frame lent before the stop";
    ZTSIM_U3V_TRANSFER_INFO stats;
    ASSERT_EQ(lib.ZT_U3V_GetU3VTranferInfo(hHandle, &stats), ZT_OK);
    // Five frames in the loop and one after the clearing were delivered; those cleared away make
    // the count higher, hence at least.
    EXPECT_GE(stats.nReceivedFrames, 6u);
    EXPECT_EQ(stats.nTransferErrors, 0u);
}

// Without image content a frame keeps its size and numbering, its pixels stay zero; switched
// back on, the camera draws again.
TEST_F(U3vStreaming, FramesWithoutImageContentKeepTheirSizeAndCarryZeros) {
    EXPECT_EQ(lib.SetImageContent(7, 0), ZT_E_INVALID_PARAM) << "no such camera";
    ASSERT_EQ(lib.ZT_U3V_StartAcquisition(hHandle, 100), ZT_OK);
    startCamera();
    int64_t payload = 0;
    ASSERT_EQ(cam->getInt("PayloadSize", &payload), ZT_OK);
    // Starts with off, then on, then off again, so both directions of the switch are exercised.
    const struct {
        uint32_t on;
        bool drawn;
    } cases[] = {{0, false}, {1, true}, {0, false}};
    // Lives outside the loop over the cases, so the numbering must go on across each switch and
    // not restart.
    uint64_t lastFrame = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on);
        ASSERT_EQ(lib.SetImageContent(0, c.on), ZT_OK);
        ASSERT_EQ(lib.ZT_U3V_ClearImageBuffer(hHandle), ZT_OK);  // frames made before the switch
        FrameOut out;
        FrameInfo info;
        // Begins as the opposite of what is wanted, so the loop runs at least once.
        bool drawn = !c.drawn;
        // Stops at the first frame that matches. Up to 20 tries forgive stragglers, while a switch
        // without effect still fails after the loop.
        for (int i = 0; i < 20 && drawn != c.drawn; ++i) {  // one made while switching may pass
            ASSERT_EQ(grab(&out, &info), ZT_OK);
            EXPECT_EQ(info.nFrameLen, uint32_t(payload));
            EXPECT_GT(info.nFrameNum, lastFrame);
            lastFrame = info.nFrameNum;
            // One byte other than 0 anywhere in the frame counts as drawn.
            drawn = std::any_of(out.pBufAddr, out.pBufAddr + info.nFrameLen,
                                [](uint8_t b) { return b != 0; });
            ASSERT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, out.pBufAddr), ZT_OK);
        }
        EXPECT_EQ(drawn, c.drawn);
    }
}

TEST_F(U3vStreaming, ChunkTableAndFrameFieldsComeFromTheChunks) {
    ASSERT_EQ(writeFeature("ChunkModeActive", 1), ZT_OK);
    uint32_t chunkCount = 0;
    // Enable every chunk kind the camera has.
    for (int64_t entry = 0; entry < 64; ++entry) {
        // The selector values are tried from 0 to 63; one the camera does not have is refused and
        // skipped.
        if (cam->setInt("ChunkSelector", entry) != ZT_OK)
            continue;
        // ChunkEnable acts on the chunk just selected. Counting the accepted writes gives the
        // number of chunks a frame must carry, without a fixed list here.
        if (cam->setInt("ChunkEnable", 1) == ZT_OK)
            ++chunkCount;
    }
    ASSERT_GT(chunkCount, 0u);
    ASSERT_EQ(lib.ZT_U3V_StartAcquisition(hHandle, chunkCount + 100), ZT_OK);
    startCamera();
    FrameOut out;
    FrameInfo info;
    ASSERT_EQ(grab(&out, &info), ZT_OK);
    EXPECT_EQ(info.nChunkCount, chunkCount);
    ASSERT_NE(info.pChunkList, nullptr);
    auto* table = static_cast<ChunkDataInfo*>(info.pChunkList);
    bool sawFrameId = false;
    for (uint32_t i = 0; i < info.nChunkCount; ++i) {
        // Each chunk must lie wholly inside the delivered frame: the start is checked here and the
        // end on the next line.
        ASSERT_GE(table[i].pChunkAddr, out.pBufAddr);
        ASSERT_LE(table[i].pChunkAddr + table[i].nChunkLen, out.pBufAddr + info.nFrameLen);
        if (table[i].nChunkID == simcam::chunk::FrameCounter) {
            sawFrameId = true;
            // The chunk holds 32 bits, so it is compared with the low half of the 64-bit frame
            // number.
            EXPECT_EQ(LoadLe32(table[i].pChunkAddr), uint32_t(info.nFrameNum));
        }
    }
    EXPECT_TRUE(sawFrameId);
    EXPECT_EQ(info.nFrameCounter, uint32_t(info.nFrameNum));
    EXPECT_EQ(info.nChunkWidth, 64u);
    EXPECT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, out.pBufAddr), ZT_OK);
}

TEST_F(U3vStreaming, DamagedFramesAreReportedAndTheStreamGoesOn) {
    Exceptions seen;
    ASSERT_EQ(lib.ZT_U3V_RegisterStreamExceptionCallBackEx(hHandle, &Exceptions::Record, &seen),
              ZT_OK);
    // With a single buffer the stream has to pause while the test holds it, which makes the point
    // where each fault strikes predictable.
    ASSERT_EQ(lib.ZT_U3V_SetImageNodeNum(hHandle, 1), ZT_OK);
    ASSERT_EQ(lib.ZT_U3V_StartAcquisition(hHandle, 100), ZT_OK);
    int64_t payload = 0;
    ASSERT_EQ(cam->getInt("PayloadSize", &payload), ZT_OK);

    // A short frame: delivered with what arrived, reported incomplete.
    cam->truncateFrames(1, 100);
    // The shortening was set before the camera starts, so it hits the first frame: one frame, cut
    // to 100 bytes.
    startCamera();
    FrameOut out;
    FrameInfo info;
    ASSERT_EQ(grab(&out, &info), ZT_OK);
    EXPECT_EQ(info.nFrameLen, 100u);
    // Not polled, so the report has to be made before the frame is handed out.
    EXPECT_TRUE(seen.has(ZTSIM_U3V_STREAM_INCOMPLETE_FRAME));
    uint64_t before = info.nFrameNum;

    // A broken leader: the frame is dropped, the gap is noticed, the next frame is whole.
    // (The only buffer is lent, so nothing is pulled before the fault is set.)
    ASSERT_EQ(lib.CorruptStream(0, 1), ZT_OK);
    // Giving back the one buffer lets the stream go on, and the frame it pulls next is the one
    // with the broken leader.
    ASSERT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, out.pBufAddr), ZT_OK);
    ASSERT_EQ(grab(&out, &info), ZT_OK);
    EXPECT_EQ(info.nFrameLen, uint32_t(payload));
    // The dropped frame used up at least one number: if the short frame was 1 and number 2 was
    // dropped, the next whole one is 3 or later.
    EXPECT_GE(info.nFrameNum, before + 2);
    EXPECT_TRUE(PollUntil([&] {
        // These reports come from the stream's thread at a time of its own, so they are waited
        // for.
        return seen.has(ZTSIM_U3V_STREAM_BAD_LEADER) && seen.has(ZTSIM_U3V_STREAM_FRAME_LOST);
    }));
    ZTSIM_U3V_TRANSFER_INFO stats;
    ASSERT_EQ(lib.ZT_U3V_GetU3VTranferInfo(hHandle, &stats), ZT_OK);
    EXPECT_EQ(stats.nIncompleteFrames, 1u);
    EXPECT_EQ(stats.nTransferErrors, 1u);
    // More than one may be missing, since the camera keeps running while the buffer is lent; the
    // two counts above are exact because each fault was set for one frame.
    EXPECT_GE(stats.nLostFrames, 1u);
    EXPECT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, out.pBufAddr), ZT_OK);
}

TEST_F(U3vStreaming, UserBuffersCarryTheirValueAndTheExtraStreamGetsACopy) {
    int64_t payload = 0;
    ASSERT_EQ(cam->getInt("PayloadSize", &payload), ZT_OK);
    // Each buffer holds exactly one payload.
    std::vector<uint8_t> a(payload), b(payload);
    // The two values differ, so the grab below can tell which buffer a frame came in.
    ASSERT_EQ(lib.ZT_U3V_RegisterBufferEx(hHandle, a.data(), a.size(), 0x1111), ZT_OK);
    ASSERT_EQ(lib.ZT_U3V_RegisterBufferEx(hHandle, b.data(), b.size(), 0x2222), ZT_OK);
    // Bytes 8 to 23 of the first buffer lie inside a range already registered; a new start address
    // does not make it a new buffer.
    EXPECT_EQ(lib.ZT_U3V_RegisterBufferEx(hHandle, a.data() + 8, 16, 1), ZT_E_BUFFER_REGISTERED)
        << "overlap";
    EXPECT_EQ(lib.ZT_U3V_RegisterBufferEx(hHandle, nullptr, 16, 1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_U3V_SetExStreamConfig(hHandle, 2, 64), ZT_E_INVALID_PARAM);
    // The extra stream is switched on with 64 bytes per frame, before the main stream starts.
    ASSERT_EQ(lib.ZT_U3V_SetExStreamConfig(hHandle, 1, 64), ZT_OK);
    ASSERT_EQ(lib.ZT_U3V_StartAcquisition(hHandle, 100), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_UnRegisterBuffer(hHandle, a.data()), ZT_E_BAD_STATE) << "while streaming";
    startCamera();

    FrameOut out;
    FrameInfo info;
    uint64_t user = 0;
    ASSERT_EQ(grab(&out, &info, &user), ZT_OK);
    EXPECT_TRUE(out.pBufAddr == a.data() || out.pBufAddr == b.data());
    // Either buffer may be filled first. What counts is that the value belongs to the address
    // returned with it.
    EXPECT_EQ(user, out.pBufAddr == a.data() ? 0x1111u : 0x2222u);

    FrameOut exOut;
    FrameInfo exInfo;
    std::memset(&exOut, 0, sizeof(exOut));
    // The main frame is still lent at this point, so the extra frame must come from storage of its
    // own.
    ASSERT_EQ(lib.ZT_U3V_GetExImageBuffer(hHandle, &exOut, &exInfo, 3000), ZT_OK);
    // The payload is longer than this; the copy is cut to the configured size.
    EXPECT_EQ(exInfo.nFrameLen, 64u);
    EXPECT_EQ(lib.ZT_U3V_FreeExImageBuffer(hHandle, exOut.pBufAddr), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_FreeExImageBuffer(hHandle, exOut.pBufAddr), ZT_E_BUFFER_NOT_FOUND);
    EXPECT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, out.pBufAddr), ZT_OK);
    // Unregistering was refused above while streaming, so the stop has to come first.
    ASSERT_EQ(lib.ZT_U3V_StopAcquisition(hHandle), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_UnRegisterBuffer(hHandle, a.data()), ZT_OK);
    EXPECT_EQ(lib.ZT_U3V_UnRegisterBuffer(hHandle, a.data()), ZT_E_BUFFER_NOT_FOUND);
}

namespace {

struct EventSink {
    std::mutex lock;
    std::vector<std::pair<std::string, uint16_t>> seen;
    std::atomic<int> javaCalls{0};
    void* javaEnv = nullptr;
    static void C(void* info, void* user) {
        auto* self = static_cast<EventSink*>(user);
        auto* e = static_cast<const EventInfo*>(info);
        std::lock_guard<std::mutex> guard(self->lock);
        // The search for the end is limited to 128 characters, so a name that fills its field
        // without a terminator is not read past its end.
        self->seen.emplace_back(std::string(e->chEventName, strnlen(e->chEventName, 128)),
                                e->nEventID);
    }
    static void Java(void* info, void* env, void* user) {
        auto* self = static_cast<EventSink*>(user);
        // Takes and releases the lock itself, so it must be called before the guard below: the
        // mutex is not recursive.
        C(info, user);
        std::lock_guard<std::mutex> guard(self->lock);
        self->javaEnv = env;
        // Counted last, so a test that sees the count rise finds the event and the environment
        // already stored.
        ++self->javaCalls;
    }
    size_t count() {
        std::lock_guard<std::mutex> guard(lock);
        return seen.size();
    }
};

int g_envToken = 0;
// Hands out the address of the token as the environment, which the test can then recognise in the
// callback.
void* Attach(void*) {
    return &g_envToken;
}
void Detach(void*) {}

}  // namespace

TEST_F(U3vStreaming, EventsReachTheRegisteredCallbackByName) {
    auto list = std::make_unique<EventSelectorList>();
    // Clearing the whole list leaves the entries past the two filled in below empty.
    std::memset(list.get(), 0, sizeof(*list));
    std::strcpy(list->entries[0].chName, "Test");
    list->entries[0].nEventID = simcam::ev::Test;
    std::strcpy(list->entries[1].chName, "FrameStart");
    list->entries[1].nEventID = simcam::ev::FrameStart;
    list->nCount = 2;
    // The notification setting applies to the selected event, so the selector is written first.
    // Without it the camera would not send the test event.
    ASSERT_EQ(cam->setInt("EventSelector", simcam::ev::Test), ZT_OK);
    ASSERT_EQ(cam->setInt("EventNotification", 1), ZT_OK);

    EventSink sink;
    // The name is looked up in the list that is passed along, so an unknown one is refused at
    // registration.
    EXPECT_EQ(
        lib.ZT_U3V_RegisterEventCallBack(hHandle, "NoSuchEvent", &EventSink::C, &sink, list.get()),
        ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_U3V_RegisterAllEventCallBack(hHandle, &EventSink::C, &sink, nullptr),
              ZT_E_INVALID_PARAM);
    ASSERT_EQ(lib.ZT_U3V_RegisterEventCallBack(hHandle, "Test", &EventSink::C, &sink, list.get()),
              ZT_OK);
    // The host enabled the event endpoint; the camera's test event goes out.
    uint32_t control = 0;
    ASSERT_EQ(read32(boot::kEirm + boot::kEiControl, &control), ZT_OK);
    // Bit 0 of the control register is the enable bit; registering a callback set it.
    EXPECT_EQ(control & 1, 1u);
    ASSERT_EQ(write32(boot::kEirm + boot::kEiEventTestControl, 1), ZT_OK);
    // The event comes in on another thread, hence the polling.
    ASSERT_TRUE(PollUntil([&] { return sink.count() == 1; }));
    {
        // The inner block ends the guard before the test goes on; holding it longer would block
        // the callbacks that take the same lock.
        std::lock_guard<std::mutex> guard(sink.lock);
        EXPECT_EQ(sink.seen[0].first, "Test");
        EXPECT_EQ(sink.seen[0].second, simcam::ev::Test);
    }

    // Java-style for all events replaces it; the thread's environment comes from the hooks.
    ASSERT_EQ(lib.ZT_U3V_RegisterAllEventCallBack(hHandle, nullptr, nullptr, list.get()), ZT_OK);
    // A null callback has just removed the earlier registration, and with it the need for the
    // endpoint.
    ASSERT_EQ(read32(boot::kEirm + boot::kEiControl, &control), ZT_OK);
    EXPECT_EQ(control & 1, 0u) << "nothing registered: endpoint off";
    ASSERT_EQ(lib.ZT_U3V_JavaAttachDetach(reinterpret_cast<void*>(&Attach),
                                          reinterpret_cast<void*>(&Detach), nullptr),
              ZT_OK);
    // The event thread takes the hooks when it starts, at connection.
    ASSERT_EQ(lib.ZT_U3V_DestroyHandle(hHandle), ZT_OK);
    // Cleared so that a failed connect() does not leave TearDown() with a handle that is already
    // gone.
    hHandle = nullptr;
    connect();
    // The new handle has no registrations yet. The notification set on the camera at the start
    // still holds and is not set again.
    ASSERT_EQ(lib.ZT_U3V_RegisterAllEventCallBackJava(hHandle, &EventSink::Java, &sink, list.get()),
              ZT_OK);
    ASSERT_EQ(write32(boot::kEirm + boot::kEiEventTestControl, 1), ZT_OK);
    ASSERT_TRUE(PollUntil([&] { return sink.javaCalls.load() == 1; }));
    std::lock_guard<std::mutex> guard(sink.lock);
    EXPECT_EQ(sink.javaEnv, &g_envToken);
}

using ExceptionSink = tessaro_test::CallbackRecorder<uint32_t>;

TEST_F(U3vStreaming, UnplugIsReportedThroughTheExceptionCallback) {
    // Two separate channels: this one receives what happens to the device, the other what happens
    // to its stream.
    ExceptionSink device;
    Exceptions stream;
    ASSERT_EQ(lib.ZT_U3V_RegisterExceptionCallBack(hHandle, &ExceptionSink::ValueCallback, &device),
              ZT_OK);
    ASSERT_EQ(lib.ZT_U3V_RegisterStreamExceptionCallBack(hHandle, &Exceptions::Record, &stream),
              ZT_OK);
    ASSERT_EQ(lib.ZT_U3V_StartAcquisition(hHandle, 100), ZT_OK);
    startCamera();
    FrameOut out;
    FrameInfo info;
    // This frame stays lent across the unplug, so its return can be tried afterwards.
    ASSERT_EQ(grab(&out, &info), ZT_OK);

    // The second argument is the status that accesses give from now on, as the read below shows.
    ASSERT_EQ(lib.Unplug(0, ZT_E_COMM), ZT_OK);
    // The loss is noticed on another thread, so the test waits for the first report before asking
    // for its code.
    ASSERT_TRUE(device.WaitFor(1));
    EXPECT_EQ(device.Last(), ZTSIM_U3V_EXCEPTION_DISCONNECTED);
    EXPECT_TRUE(PollUntil([&] { return stream.has(ZTSIM_U3V_STREAM_DISCONNECTED); }));
    EXPECT_FALSE(lib.ZT_U3V_IsDeviceConnected(hHandle));
    uint8_t raw[4];
    // The handle is still valid, so the answer is the communication error and not ZT_E_HANDLE.
    EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, 0, 4), ZT_E_COMM);
    ZT_U3V_DEVICE_LIST list;
    ASSERT_EQ(lib.ZT_U3V_EnumDevice(&list), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 0u);
    EXPECT_EQ(lib.ZT_U3V_FreeImageBuffer(hHandle, out.pBufAddr), ZT_OK)
        << "a lent frame still goes back";

    // Back on the bus: it enumerates again and a new connection works.
    ASSERT_EQ(lib.Replug(0), ZT_OK);
    ASSERT_EQ(lib.ZT_U3V_EnumDevice(&list), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 1u);
    ASSERT_EQ(lib.ZT_U3V_DestroyHandle(hHandle), ZT_OK);
    // The old handle is given up and a new one made, since connect() stores over hHandle.
    hHandle = nullptr;
    connect();
    EXPECT_EQ(lib.ZT_U3V_ReadMem(hHandle, raw, 0, 4), ZT_OK);
    // The unplug gave one report, and neither the failed read nor the new connection added
    // another.
    EXPECT_EQ(device.Count(), 1u);
}
