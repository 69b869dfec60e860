// The standard sequence through the exports on every producer build beside the test: its
// first camera enumerated, bound, opened, a feature read, frames grabbed into the library's
// pool and into buffers the caller registered, with chunk data and with stacked sub-images,
// the producer kept loaded while the camera is open, closed and unloaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Modules/Discovery/ProducerSim.h"
#include "Tessaro/Tessaro.h"

using namespace tessaro_test;

namespace {

// Drives one full camera session per producer library, with the library's name as the test
// parameter. The fixture builds its ProducerSim from that name, the test body takes the camera
// from enumeration to unload, and GrabOne fetches, checks and gives back single frames for it. The
// two share the handle and the set of registered buffers: while that set is empty, frames are
// expected from the library's pool, otherwise from the listed addresses. Each change of mode or
// buffers happens between a stop and the next start. TearDown undoes what a body that ended early
// left behind.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

class GenTLProducerSequence : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim.Ok()) << GetParam();
        ASSERT_EQ(ZT_TS_Initialize(), ZT_OK);
    }
    // Runs after a fatal assertion too, so it can't assume how far the body got. The handle goes
    // before ZT_TS_Finalize, and a null one means none was created or the body already destroyed
    // it.
    void TearDown() override {
        if (hDevice != nullptr)
            ZT_TS_DestroyHandle(hDevice);
        sim.ClearFaults();
        // The body switches sub-images back off itself, but an assertion that fails in between
        // would skip that step. The entry may be missing, hence the null test.
        if (auto* p = sim.Entry<decltype(ZTSIM_GenTL_SetSubImages)>("ZTSIM_GenTL_SetSubImages"))
            p(0, 0, 0);
        ZT_TS_Finalize();
    }

    // One frame: its record checked against the pool it came from, then given back.
    ZT_TS_FRAME_INFO GrabOne() {
        // Checks use EXPECT because GoogleTest's ASSERT macros return without a value and so don't
        // compile in a function that returns one.
        ZT_TS_FRAME_OUT frame;
        std::memset(&frame, 0, sizeof(frame));
        EXPECT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 3000), ZT_OK);
        // Copied before the buffer goes back. The copy is shallow, so callers should use its
        // numbers only; the chunk and sub-image steps follow list pointers and therefore hold
        // their frame themselves.
        const ZT_TS_FRAME_INFO info = frame.stFrameInfo;
        EXPECT_NE(frame.pBufAddr, nullptr);
        EXPECT_GT(info.nWidthEx, 0u);
        EXPECT_GT(info.nHeightEx, 0u);
        // Bits 16 to 23 of the pixel type give the bits per pixel: 0x01080001 yields 8, so 640 x
        // 480 makes 307200 bytes. Widening the first factor keeps the product in 64 bits.
        EXPECT_EQ(info.nFrameLenEx,
                  uint64_t{info.nWidthEx} * info.nHeightEx * ((info.enPixelType >> 16) & 0xFF) / 8);
        if (!registered.empty()) {
            EXPECT_EQ(registered.count(frame.pBufAddr), 1u)
                << "a frame outside the caller's buffers";
            // The value is derived from the buffer's own address, so a frame paired with another
            // buffer's value fails here.
            EXPECT_EQ(info.nUserValue, reinterpret_cast<uintptr_t>(frame.pBufAddr) ^ 0x5A5Au);
        }
        EXPECT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);
        return info;
    }

    ProducerSim sim{GetParam()};
    // Null whenever there is no handle to destroy; the body resets it after destroying, or
    // TearDown would destroy it a second time.
    void* hDevice = nullptr;
    // Addresses only; the memory belongs to the buffers vector in the test body.
    std::set<const uint8_t*> registered;
};

TEST_P(GenTLProducerSequence, EnumerateOpenGrabCloseUnload) {
    const char* pProducer = GetParam();
    ZT_GENTL_IF_INFO_LIST interfaces;
    std::memset(&interfaces, 0, sizeof(interfaces));
    ASSERT_EQ(ZT_TS_EnumInterfacesByGenTL(&interfaces, pProducer), ZT_OK);
    ASSERT_GT(interfaces.nInterfaceNum, 0u);
    ZT_GENTL_DEV_INFO_LIST devices;
    std::memset(&devices, 0, sizeof(devices));
    ASSERT_EQ(ZT_TS_EnumDevicesByGenTL(interfaces.pIFInfo[0], &devices), ZT_OK);
    ASSERT_GT(devices.nDeviceNum, 0u);
    ASSERT_EQ(ZT_TS_CreateHandleByGenTL(&hDevice, devices.pDeviceInfo[0]), ZT_OK);
    ASSERT_EQ(ZT_TS_OpenDevice(hDevice, 1, 0), ZT_OK);
    ZT_TS_INT_VALUE_EX width;
    std::memset(&width, 0, sizeof(width));
    ASSERT_EQ(ZT_TS_GetIntValueEx(hDevice, "Width", &width), ZT_OK);
    EXPECT_GT(width.nValue, 0);

    // The library's own pool.
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    // The width read before the start must match every frame.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GrabOne().nWidthEx, static_cast<uint64_t>(width.nValue));
    ASSERT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);

    // Chunk data: the frame record lists chunks that lie inside the frame's buffer.
    ASSERT_EQ(ZT_TS_SetBoolValue(hDevice, "ChunkModeActive", 1), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    {
        ZT_TS_FRAME_OUT frame;
        std::memset(&frame, 0, sizeof(frame));
        ASSERT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 3000), ZT_OK);
        EXPECT_GT(frame.stFrameInfo.nChunkCount, 0u);
        ASSERT_NE(frame.stFrameInfo.pChunkList, nullptr);
        for (uint32_t i = 0; i < frame.stFrameInfo.nChunkCount; ++i) {
            const ZT_TS_CHUNK_DATA_INFO& chunk = frame.stFrameInfo.pChunkList[i];
            EXPECT_NE(chunk.pChunkAddr, nullptr) << i;
            EXPECT_GE(chunk.pChunkAddr, frame.pBufAddr) << i;
        }
        ASSERT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);
    }
    ASSERT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    ASSERT_EQ(ZT_TS_SetBoolValue(hDevice, "ChunkModeActive", 0), ZT_OK);

    // Stacked sub-images: each part inside the frame.
    auto* pSetSubImages = sim.Entry<decltype(ZTSIM_GenTL_SetSubImages)>("ZTSIM_GenTL_SetSubImages");
    ASSERT_NE(pSetSubImages, nullptr);
    ASSERT_EQ(pSetSubImages(0, 0, 2), ZT_OK);
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    {
        ZT_TS_FRAME_OUT frame;
        std::memset(&frame, 0, sizeof(frame));
        ASSERT_EQ(ZT_TS_GetImageBuffer(hDevice, &frame, 3000), ZT_OK);
        const ZT_TS_FRAME_INFO& info = frame.stFrameInfo;
        // Fatal, because the loop below indexes the list twice.
        ASSERT_EQ(info.nSubImageCount, 2u);
        for (uint32_t i = 0; i < 2; ++i) {
            const ZT_TS_SUB_IMAGE_INFO& part = info.pSubImageList[i];
            EXPECT_EQ(part.nHeight, info.nHeightEx / 2) << i;
            // The end of the last part may coincide with the end of the frame, so equality passes.
            EXPECT_LE(part.pData + part.nDataLen, frame.pBufAddr + info.nFrameLenEx) << i;
        }
        ASSERT_EQ(ZT_TS_FreeImageBuffer(hDevice, &frame), ZT_OK);
    }
    ASSERT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    ASSERT_EQ(pSetSubImages(0, 0, 0), ZT_OK);

    // Buffers the caller registered: every frame lands in one of them and carries its value.
    uint64_t nPayload = 0;
    uint32_t nAlignment = 0;
    // Asked once chunk data and sub-images are off again, the settings under which the registered
    // buffers are filled.
    ASSERT_EQ(ZT_TS_GetPayloadSize(hDevice, &nPayload, &nAlignment), ZT_OK);
    ASSERT_GT(nPayload, 0u);
    // At the producer's alignment, as the library asks of caller buffers.
    const size_t nAlign = std::max<size_t>(nAlignment, alignof(std::max_align_t));
    // std::aligned_alloc wants a size that is a multiple of the alignment, so the payload is
    // rounded up: 307201 bytes at 4096 become 311296. The lower bound on nAlign also keeps a
    // reported alignment of 0 from dividing by zero.
    const size_t nAllocated = (nPayload + nAlign - 1) / nAlign * nAlign;
    std::vector<std::unique_ptr<uint8_t, FreeDeleter>> buffers;
    for (int i = 0; i < 3; ++i) {
        buffers.emplace_back(static_cast<uint8_t*>(std::aligned_alloc(nAlign, nAllocated)));
        uint8_t* p = buffers.back().get();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(
            ZT_TS_RegisterBuffer(hDevice, p, nPayload,
                                 reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) ^ 0x5A5Au)),
            ZT_OK);
        registered.insert(p);
    }
    ASSERT_EQ(ZT_TS_StartGrabbing(hDevice), ZT_OK);
    // Five frames into three buffers force at least one buffer to be used again after GrabOne gave
    // it back.
    for (int i = 0; i < 5; ++i)
        GrabOne();
    ASSERT_EQ(ZT_TS_StopGrabbing(hDevice), ZT_OK);
    // Unregistered after the stop and while the vector still owns the memory.
    for (const auto& p : buffers)
        EXPECT_EQ(ZT_TS_UnRegisterBuffer(hDevice, p.get()), ZT_OK);
    registered.clear();

    // Grabbing has stopped, yet the open camera alone must hold the producer; the same call
    // succeeds below once the handle is gone.
    EXPECT_EQ(ZT_TS_UnloadGenTLLibrary(pProducer), ZT_E_NOT_READY);
    ASSERT_EQ(ZT_TS_CloseDevice(hDevice), ZT_OK);
    ZT_TS_DestroyHandle(hDevice);
    hDevice = nullptr;
    EXPECT_EQ(ZT_TS_UnloadGenTLLibrary(pProducer), ZT_OK);
}

INSTANTIATE_TEST_SUITE_P(Producers, GenTLProducerSequence,
                         ::testing::Values("ZtFGProducerGEV.cti", "ZtFGProducerCML.cti",
                                           "ZtFGProducerCXP.cti", "ZtFGProducerXoF.cti",
                                           "libZtWQProducer.so", "libZtProducerVIR.so"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             std::string strName;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "ZtFGProducerGEV.cti" becomes "ZtFGProducerGEVcti". The
                             // cast matters because std::isalnum is undefined for negative char
                             // values.
                             for (const char* p = param.param; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     strName.push_back(*p);
                             return strName;
                         });

}  // namespace
