// The render object's lifecycle, the render-mode mapping and the format tables.
#include "Modules/Render/ZtRender.h"
#include "Modules/Render/ZtRenderImports.h"

#include "Modules/LoadLibrary/OtherLoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
struct FormatRow {
    uint32_t nPixelType;
    uint32_t nGDIValue;  // 0: not taken
    uint32_t nLXValue;
};
// RGB16 and BGR16 have values of their own, so neither shows red and blue swapped.
constexpr FormatRow kFormats[] = {
    {0x01080001, 3, 0x40000},  // Mono8
    {0x02180014, 1, 0x2000},   // RGB8
    {0x02180015, 4, 0x2002},   // BGR8
    {0x02300033, 0, 0x2001},   // RGB16
    {0x0230004B, 0, 0x2003},   // BGR16
};
// Linear search over the table. A type with no row gives nullptr, which both format getters turn
// into 0.
const FormatRow* FindFormat(uint32_t nPixelType) {
    for (const FormatRow& row : kFormats) {
        if (row.nPixelType == nPixelType)
            return &row;
    }
    return nullptr;
}
}  // namespace

// Takes no lock, so no other thread may still be inside a display call. The buffers are freed only
// here; DeInit leaves them allocated.
CZtRender::~CZtRender() {
    DestroyRenderHandles();
    ZT_Aligned_Free(m_decodeBuffer.pData);
    ZT_Aligned_Free(m_convertBuffer.pData);
}

int32_t CZtRender::Init(const std::string& strOwnerName) {
    m_strOwnerName = strOwnerName;
    m_mediaProcess.Init(strOwnerName);
    return 0;
}

// Waits on the render lock for a running display call to end, so the handles are not destroyed
// under it.
int32_t CZtRender::DeInit() {
    ScopedLock lock(&m_renderLock);
    DestroyRenderHandles();
    m_bInitialised = false;
    return 0;
}

// Takes the internal mode, 1 to 3, not the API mode: 0 is refused here although ToInternalMode
// accepts it.
uint32_t CZtRender::SetRenderMode(uint32_t nMode) {
    if (nMode < 1 || nMode > 3)
        return ZT_E_INVALID_PARAM;
    m_nRenderMode = nMode;
    return ZT_OK;
}

// Sub port 0 is removed while its handle still exists. Clearing each handle makes a second call do
// nothing, as happens when DeInit is followed by the destructor.
uint32_t CZtRender::DestroyRenderHandles() {
    if (m_hGDIHandle != nullptr) {
        ZTR_DelSubPort(m_hGDIHandle, 0);
        ZTR_DestroyHandle(m_hGDIHandle);
        m_hGDIHandle = nullptr;
    }
    if (m_hLXHandle != nullptr) {
        LX_DelSubPort(m_hLXHandle, 0);
        LX_DestroyHandle(m_hLXHandle);
        m_hLXHandle = nullptr;
    }
    return ZT_OK;
}

// An RGB16 frame finds its row but still yields 0, the same answer as for a type missing from the
// table.
uint32_t CZtRender::GetGDIPixelFormat(uint32_t nPixelType) {
    const FormatRow* pRow = FindFormat(nPixelType);
    return pRow != nullptr ? pRow->nGDIValue : 0;
}

uint32_t CZtRender::GetLXPixelFormat(uint32_t nPixelType) {
    const FormatRow* pRow = FindFormat(nPixelType);
    return pRow != nullptr ? pRow->nLXValue : 0;
}

uint32_t CZtRender::ToInternalMode(uint32_t nApiMode) {
    return nApiMode <= 2 ? nApiMode + 1 : 0;
}

}  // namespace nsTessaro
