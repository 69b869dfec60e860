// Image-signal processing of caller images through the ISP library, and the handle made for it
// at grab start. One lock guards the handle, its record, the configuration path and the decode
// buffer, so a handle is never replaced under a running process and a path never torn.
#include <algorithm>
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/LoadLibrary/ISPLoadLibrary.h"
#include "Modules/Stream/DeviceStream.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/Stream/StreamOwner.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
// Runs one caller image through the ISP library, decoding it first when it is compressed, and
// writes the result into the caller's output record. ISPProcess works on a private copy of the
// input record, has DecodeForISP point that copy at decoded pixels, and rebuilds the library
// handle when it no longer fits the image or the configuration. A configuration path must be set
// before processing; setting it only marks the handle as outdated. The methods with Locked in
// their name, and DecodeForISP, expect m_ispLock to be held by the caller.
constexpr uint32_t kPixelJpeg = 0x80180001;
}  // namespace

uint32_t CStreamGrab::SetISPEnable(uint32_t bEnable) {
    // Only the flag is stored: ISPProcess does not read it, and no handle is made or dropped here.
    m_bISPEnable.store(bEnable);
    return ZT_OK;
}

uint32_t CStreamGrab::SetISPConfig(const ISPConfigParam* pParam) {
    if (pParam == nullptr || pParam->pcConfigPath == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "pstParam is invalid");
        return ZT_E_INVALID_PARAM;
    }
    if (pParam->pcConfigPath[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "pcConfigPath length is 0");
        return ZT_E_INVALID_PARAM;
    }
    {
        ScopedLock guard(&m_ispLock);
        m_strISPConfigPath = pParam->pcConfigPath;
        // The path is not opened or checked here. The flag makes the next ISPProcess rebuild its
        // handle, so a wrong path shows up there as a failed creation.
        m_bISPConfigChanged = true;
    }
    ZT_LOG(ZT_LOG_INFO, Tag(), "SetISPConfig success strISPConfigPath[%s]", pParam->pcConfigPath);
    return ZT_OK;
}

uint32_t CStreamGrab::CreateISPHandle(uint32_t nWidth, uint32_t nHeight) {
    // Takes the lock for callers that do not hold it; ISPProcess, which already does, calls the
    // Locked form directly.
    ScopedLock guard(&m_ispLock);
    return CreateISPHandleLocked(nWidth, nHeight);
}

void CStreamGrab::DestroyISPHandleLocked() {
    if (m_hISP != nullptr && g_pZT_ISP_DestroyHandle != nullptr) {
        g_pZT_ISP_DestroyHandle(m_hISP);
    }
    m_hISP = nullptr;
    // Clearing the record along with the handle keeps the two in step: a size of 0 x 0 never
    // describes a live handle.
    m_stISPCreateInfo = ISPCreateInfo{};
}

uint32_t CStreamGrab::CreateISPHandleLocked(uint32_t nWidth, uint32_t nHeight) {
    LoadISPAllFunctions();
    // Both entry points are required before a handle is made, so one that could not be destroyed
    // later is never created.
    if (g_pZT_ISP_CreateHandle == nullptr || g_pZT_ISP_DestroyHandle == nullptr) {
        return ZT_E_NOT_READY;
    }
    // The old handle goes before the new one is tried. If creation then fails, m_hISP stays null
    // and the next ISPProcess tries again instead of running with old settings.
    DestroyISPHandleLocked();
    ISPCreateInfo stInfo{};
    stInfo.nWidth = nWidth;
    stInfo.nHeight = nHeight;
    void* hHandle = nullptr;
    const uint32_t nStatus =
        g_pZT_ISP_CreateHandle(&hHandle, m_strISPConfigPath.c_str(), 0, &stInfo);
    if (nStatus != ZT_OK || hHandle == nullptr) {
        ZT_LOG(ZT_LOG_WARNING, Tag(),
               "StreamChannel[%u], ISP CreateHandle failed, nRet[%x], ConfigPath[%s]",
               m_nStreamIndex, nStatus, m_strISPConfigPath.c_str());
        // The library can report a line of the configuration in this field; zero is taken as no
        // line to report.
        if (stInfo.nErrorLine != 0) {
            ZT_LOG(ZT_LOG_WARNING, Tag(), "StreamChannel[%u], ISP config refused at line[%u]",
                   m_nStreamIndex, stInfo.nErrorLine);
        }
        // A success status with a null handle still counts as a failure, so ZT_OK from this method
        // means that m_hISP is usable.
        return nStatus != ZT_OK ? nStatus : ZT_E_UNKNOWN;
    }
    m_hISP = hHandle;
    m_stISPCreateInfo = stInfo;
    // Cleared only on success: after a failure the changed configuration is still pending.
    m_bISPConfigChanged = false;
    ZT_LOG(ZT_LOG_INFO, Tag(), "StreamChannel[%u], ISP CreateHandle success ConfigPath[%s]",
           m_nStreamIndex, m_strISPConfigPath.c_str());
    return ZT_OK;
}

uint32_t CStreamGrab::DecodeForISP(ZT_TS_IMAGE* pImage) {
    // The larger of the two sizes is reserved because the decoded format is not known yet. For
    // 1920 x 1080 the second term is 1920 * 1080 * 3 = 6220800 bytes, which wins over any plain
    // size below that.
    const uint64_t nPlain =
        GetPixelTypeFrameSize(pImage->enPixelType, pImage->nWidth, pImage->nHeight);
    // A JPEG decodes to at most three bytes a pixel.
    const uint64_t nNeed =
        std::max(nPlain, static_cast<uint64_t>(pImage->nWidth) * pImage->nHeight * 3);
    // The decoders take a 32-bit capacity, so a larger need is refused here before the buffer
    // grows.
    if (nNeed > 0xFFFFFFFFull || !m_ispDecode.Grow(nNeed)) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], Malloc decode buffer failed! Ret[0x%x], nNeedBufSize[%lld]",
               m_nStreamIndex, ZT_E_NO_RESOURCE, static_cast<long long>(nNeed));
        return ZT_E_NO_RESOURCE;
    }
    ZT_TS_FRAME_INFO stFrame{};
    stFrame.nWidthEx = pImage->nWidth;
    stFrame.nHeightEx = pImage->nHeight;
    // The short fields are capped at 65535 while the Ex fields carry the full size: a width of
    // 70000 gives nWidth 65535 and nWidthEx 70000.
    stFrame.nWidth = static_cast<uint16_t>(std::min<uint32_t>(pImage->nWidth, 0xFFFF));
    stFrame.nHeight = static_cast<uint16_t>(std::min<uint32_t>(pImage->nHeight, 0xFFFF));
    stFrame.enPixelType = pImage->enPixelType;
    stFrame.nFrameLen = static_cast<uint32_t>(pImage->nImageLen);
    stFrame.nFrameLenEx = pImage->nImageLen;
    const uint32_t nCapacity = static_cast<uint32_t>(m_ispDecode.nCapacity);
    uint8_t* pDecoded = m_ispDecode.pData.get();
    const uint32_t nStatus =
        pImage->enPixelType == kPixelJpeg
            ? m_mediaProcess.DecodeInner(pImage->pImageBuf, pDecoded, nCapacity, &stFrame)
            : m_mediaProcess.VK_DecodeInner(pImage->pImageBuf, pDecoded, nCapacity, &stFrame);
    if (nStatus != ZT_OK) {
        ZT_LOG(
            ZT_LOG_ERROR, Tag(),
            "StreamChannel[%u], Decode frame failed! Ret[0x%x], PixelType[0x%x], ImageBufLen[%d]",
            m_nStreamIndex, nStatus, pImage->enPixelType, static_cast<int32_t>(pImage->nImageLen));
        return nStatus;
    }
    // The image record is rewritten from what the decoder reported, so the later steps see a plain
    // image. Its pointer now leads into m_ispDecode, which the next decode reuses, so it must not
    // be kept after m_ispLock is released.
    pImage->nWidth = stFrame.nWidthEx;
    pImage->nHeight = stFrame.nHeightEx;
    pImage->enPixelType = stFrame.enPixelType;
    pImage->nImageLen = stFrame.nFrameLenEx;
    pImage->pImageBuf = pDecoded;
    return ZT_OK;
}

uint32_t CStreamGrab::ISPProcess(const ZT_TS_IMAGE* pInput, ZT_TS_IMAGE* pOutput) {
    if (pInput == nullptr || pOutput == nullptr || pInput->pImageBuf == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], Input param is null  Ret[0x%x]",
               m_nStreamIndex, ZT_E_INVALID_PARAM);
        return ZT_E_INVALID_PARAM;
    }
    // Held until return, library call included, so processing on one channel runs one image at a
    // time and SetISPConfig waits for a running image.
    ScopedLock guard(&m_ispLock);
    if (m_strISPConfigPath.empty()) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], ISP Config file is Empty, Ret[0x%x]",
               m_nStreamIndex, ZT_E_BAD_STATE);
        return ZT_E_BAD_STATE;
    }
    // The lengths in the decoder's and the library's records are 32 bits wide; a longer input is
    // refused, not cut short.
    if (pInput->nImageLen > 0xFFFFFFFFull) {
        return ZT_E_SIZE_LIMIT;
    }
    // Decoding changes size, format and pointer, and the copy keeps those changes out of the
    // caller's const record.
    ZT_TS_IMAGE stWork = *pInput;
    if (IsVKPixelType(stWork.enPixelType) || stWork.enPixelType == kPixelJpeg) {
        const uint32_t nStatus = DecodeForISP(&stWork);
        if (nStatus != ZT_OK) {
            return nStatus;
        }
    }
    const double dStart = GetHighResTimeMs();
    // A handle serves images up to its recorded size in both directions. With a record of 1920 x
    // 1080, a 1280 x 720 image reuses it, while 2048 x 1000 is too wide and forces a new handle of
    // that size. The decoded size is compared, so this test has to follow the decode.
    if (m_hISP == nullptr || stWork.nWidth > m_stISPCreateInfo.nWidth ||
        stWork.nHeight > m_stISPCreateInfo.nHeight || m_bISPConfigChanged) {
        const uint32_t nStatus = CreateISPHandleLocked(stWork.nWidth, stWork.nHeight);
        if (nStatus != ZT_OK) {
            ZT_LOG(
                ZT_LOG_ERROR, Tag(),
                "StreamChannel[%u], ReCreateISPHandle failed Ret[0x%x], new Width[%d] Height[%d]",
                m_nStreamIndex, nStatus, stWork.nWidth, stWork.nHeight);
            return nStatus;
        }
        ZT_LOG(ZT_LOG_INFO, Tag(),
               "StreamChannel[%u], ReCreateISPHandle success, new Width[%d] Height[%d]",
               m_nStreamIndex, stWork.nWidth, stWork.nHeight);
    }
    if (g_pZT_ISP_Process == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, Tag(), "StreamChannel[%u], API_ISP_Process is null Ret[0x%x]",
               m_nStreamIndex, ZT_E_NOT_LOADED);
        return ZT_E_NOT_LOADED;
    }
    ISPProcessParam stParam{};
    stParam.nInWidth = stWork.nWidth;
    stParam.nInHeight = stWork.nHeight;
    stParam.enInPixelType = stWork.enPixelType;
    stParam.pInData = stWork.pImageBuf;
    stParam.nInDataLen = static_cast<uint32_t>(std::min<uint64_t>(stWork.nImageLen, 0xFFFFFFFFull));
    stParam.pOutBuf = pOutput->pImageBuf;
    // A buffer larger than the record's field is offered as the largest size it can say.
    stParam.nOutBufSize =
        static_cast<uint32_t>(std::min<uint64_t>(pOutput->nImageBufSize, 0xFFFFFFFFull));
    const uint32_t nStatus = g_pZT_ISP_Process(m_hISP, kISPProcessImage, &stParam, sizeof(stParam));
    // Copied before the status is tested, so the caller gets the library's length on failure too;
    // width, height and format are written only on success.
    pOutput->nImageLen = stParam.nOutDataLen;
    if (nStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, Tag(),
               "StreamChannel[%u], ISP Process failed nRet[0x%x], Width[%d], Height[%d], "
               "PixelType[0x%x], nImageLen[%lld], Output ImageLength[%lld]",
               m_nStreamIndex, nStatus, stWork.nWidth, stWork.nHeight, stWork.enPixelType,
               static_cast<long long>(stWork.nImageLen),
               static_cast<long long>(pOutput->nImageLen));
        return nStatus;
    }
    pOutput->nWidth = stParam.nOutWidth;
    pOutput->nHeight = stParam.nOutHeight;
    pOutput->enPixelType = stParam.enOutPixelType;
    ZT_LOG(ZT_LOG_DEBUG, Tag(),
           "StreamChannel[%u], ISP Process success, Width[%d], Height[%d], PixelType[0x%x], "
           "nImageLen[%lld], cost[%f]",
           m_nStreamIndex, stWork.nWidth, stWork.nHeight, stWork.enPixelType,
           static_cast<long long>(stWork.nImageLen), GetHighResTimeMs() - dStart);
    return ZT_OK;
}

}  // namespace nsTessaro
