// libFuzzer target: the image library's JPEG and VK decoding entries over arbitrary frames.
// A decode must stay inside the destination it was given and report a length that fits it on
// success; a size query must write nothing.
//
// Input: one byte of mode (bit 0: 0 JPEG, 1 VK; bit 1: size query without a buffer), one
// byte giving the destination size in KiB (0 means 1 byte), then the compressed frame.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Modules/LoadLibrary/PixmillEntries.h"
#include "Modules/LoadLibrary/PixmillRecords.h"
#include "Tessaro/ZtErrorCode.h"

ZT_MP_ENTRY_TABLE(ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT, ZT_SIB_DECLARE_EXPORT,
                  ZT_SIB_DECLARE_EXPORT)

using namespace nsTessaro;

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

constexpr size_t kGuard = 64;
constexpr uint8_t kFill = 0xA7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    static void* handle = ZT_MP_CreateHandle();
    const bool vk = data[0] & 1, query = data[0] & 2;
    const size_t dstSize = data[1] ? size_t(data[1]) * 1024 : 1;
    // The frame is copied so that reads past its end are caught.
    std::vector<uint8_t> frame(data + 2, data + size);
    std::vector<uint8_t> dst(dstSize + kGuard, kFill);
    uint8_t* pDst = query ? nullptr : dst.data();
    const uint32_t nDstSize = query ? 0 : uint32_t(dstSize);
    uint32_t st, len;
    if (vk) {
        MP_VK_DECODE_PARAM p{};
        p.pSrcBuf = frame.data(), p.nSrcLen = uint32_t(frame.size()), p.pDstBuf = pDst,
        p.nDstBufSize = nDstSize;
        st = ZT_MP_VK_Decode(handle, &p);
        len = p.nDstBufLen;
    } else {
        MP_DECODE_PARAM p{};
        p.pSrcBuf = frame.data(), p.nSrcLen = uint32_t(frame.size()), p.nOne = 1, p.pDstBuf = pDst;
        p.nDstBufSize = nDstSize;
        st = ZT_MP_Decode(handle, &p);
        len = p.nDstBufLen;
    }
    if (st == ZT_OK)
        Check(!query && len <= dstSize);
    for (size_t i = query ? 0 : dstSize; i < dst.size(); ++i)
        Check(dst[i] == kFill);
    return 0;
}
