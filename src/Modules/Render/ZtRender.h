// CZtRender: shows frames in a window the caller owns, through the X11 image renderer
// (libZtRender.so, imported; internal mode 1) or the OpenGL renderer (libLustrex.so, loaded at
// run time; internal modes 2 and 3). Compressed frames are decoded and formats the renderers
// do not take are converted first, by the embedded CMediaProcess. It keeps the overlay shapes
// drawn over the next displayed frame and then forgotten.
//
// Ownership: embedded in its owner; owns both render handles, the decode and conversion buffers
// (32-byte aligned, grown only) and the stored overlay copies, all freed by the destructor.
// Locks: the render lock is held for a whole display call (the draw callback runs inside it,
// on the displaying thread) and while an overlay is appended. No other lock is taken under it
// except the embedded CMediaProcess's own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Modules/MediaProcess/MediaProcess.h"
#include "Tessaro/ZtDisplayRecords.h"
#include "Tessaro/ZtFrameInfo.h"
#include "Tessaro/ZtImageRecords.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

class CZtRender {
  public:
    CZtRender() = default;
    ~CZtRender();
    CZtRender(const CZtRender&) = delete;
    CZtRender& operator=(const CZtRender&) = delete;

    int32_t Init(const std::string& strOwnerName);
    int32_t DeInit();

    uint32_t DisplayOneFrame(const ZT_TS_DISPLAY_FRAME_INFO* pInfo);
    uint32_t DisplayOneFrameEx(void* hWnd, const ZT_TS_DISPLAY_FRAME_INFO_EX* pInfo);
    uint32_t DisplayOneFrameEx2(void* hWnd, const ZT_TS_IMAGE* pImage, uint32_t nApiMode);
    uint32_t SetRenderMode(uint32_t nMode);
    uint32_t DestroyRenderHandles();

    // Overlays: the record is checked, a copy adjusted and stored for the next frame.
    uint32_t DrawRect(const ZT_TS_RECT_INFO* pInfo);
    uint32_t DrawCircle(const ZT_TS_CIRCLE_INFO* pInfo);
    uint32_t DrawLines(const ZT_TS_LINES_INFO* pInfo);

    // Format values given to the renderers' Init; 0 where the renderer does not take the format.
    static uint32_t GetGDIPixelFormat(uint32_t nPixelType);
    static uint32_t GetLXPixelFormat(uint32_t nPixelType);
    // API render mode (0, 1, 2) to internal mode (1, 2, 3); 0 for any other value.
    static uint32_t ToInternalMode(uint32_t nApiMode);

  private:
    struct Frame {
        const uint8_t* pData;
        uint32_t nWidth;
        uint32_t nHeight;
        uint32_t nPixelType;
        uint64_t nLength;
        uint32_t nApiMode;
        bool bEx2;
    };
    struct AlignedBuffer {
        uint8_t* pData = nullptr;
        uint64_t nSize = 0;
    };

    const char* Tag() const { return m_strOwnerName.c_str(); }
    // The display steps from decoding on; call with the render lock held.
    uint32_t DisplayLocked(void* hWnd, const Frame& frame);
    uint32_t DecodeStep(ZT_TS_FRAME_INFO* pInfo, const uint8_t** ppData, const Frame& frame);
    uint32_t ConvertStep(ZT_TS_FRAME_INFO* pInfo, const uint8_t** ppData, const Frame& frame);
    static uint32_t Grow(AlignedBuffer* pBuffer, uint64_t nNeeded);
    uint32_t CheckAndInitRender(void* hWnd, uint32_t nPixelType, uint32_t nApiMode);
    uint32_t InitGDIRender(uint32_t nPixelType);
    uint32_t InitLustrex(uint32_t nPixelType);
    uint32_t Display(void* hWnd, const uint8_t* pData, uint32_t nWidth, uint32_t nHeight,
                     uint32_t nMode);
    template <class T>
    uint32_t Store(std::vector<std::unique_ptr<T>>* pList, const T& stCopy);

    // The draw callbacks of the two renderers; both draw and forget the stored shapes.
    static void GDIDrawCallback(void* pUser, uint32_t nPort, uint32_t nReserved, uint64_t hTarget,
                                uint32_t nWidth, uint32_t nHeight);
    static void LXDrawCallback(void* hLXHandle, uint32_t nPort, void* pUser);
    void DrawOverlays(uint32_t nPort);

    bool m_bInitialised = false;
    uint32_t m_nRenderMode = 1;
    uint32_t m_nPixelType = 0xFFFFFFFF;
    void* m_hWnd = nullptr;
    void* m_hLXHandle = nullptr;
    void* m_hGDIHandle = nullptr;
    AlignedBuffer m_decodeBuffer;
    AlignedBuffer m_convertBuffer;
    std::string m_strOwnerName;
    std::vector<std::unique_ptr<ZT_TS_RECT_INFO>> m_rects;
    std::vector<std::unique_ptr<ZT_TS_CIRCLE_INFO>> m_circles;
    std::vector<std::unique_ptr<ZT_TS_LINES_INFO>> m_lines;
    CMediaProcess m_mediaProcess;
    CZTMutex m_renderLock;
};

}  // namespace nsTessaro
