// CGenICam: the acquisition pair, the chunk count and the event lists of devices and GenTL
// interfaces. Object lock held; the open flag is not tested and nothing is logged here but
// the unzip failure.
#include <cstring>

#include "BasicComponent/Tools/XmlParse.h"
#include "Modules/Base/Common.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {
// Forwards acquisition start and stop, the chunk count and the event lists to the XML parser
// object, after checking under the object lock that the parser exists. The interface event list
// works differently: it hands the parser the stored description text itself, unpacked first when
// the zip flag is set. The unpack buffer is a member, allocated on first need and kept for later
// calls, so the lock also guards its content.
constexpr uint32_t kUnzipBufferSize = 0x300000;
constexpr uint64_t kUnzipBufferAlign = 32;
}  // namespace

// Must stay the counterpart of ZT_Aligned_Malloc, which the unzip buffer comes from.
void CGenICam::AlignedFree::operator()(uint8_t* p) const {
    ZT_Aligned_Free(p);
}

uint32_t CGenICam::SetAcquisitionStart() {
    ScopedLock lock(&m_objectLock);
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->SetAcquisitionStart();
}

uint32_t CGenICam::SetAcquisitionStop() {
    ScopedLock lock(&m_objectLock);
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->SetAcquisitionStop();
}

uint32_t CGenICam::GetChunkSelectorList(uint32_t* pnChunkCount) {
    ScopedLock lock(&m_objectLock);
    if (pnChunkCount == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->GetChunkSelectorList(pnChunkCount);
}

uint32_t CGenICam::GetEventSelectorList(EventSelectorList* pList) {
    ScopedLock lock(&m_objectLock);
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!m_pXmlParse)
        return ZT_E_BAD_STATE;
    return m_pXmlParse->GetEventSelectorList(pList);
}

uint32_t CGenICam::GetIFEventSelectorList(EventSelectorMap* pMap) {
    ScopedLock lock(&m_objectLock);
    if (pMap == nullptr)
        return ZT_E_INVALID_PARAM;
    // An empty store is refused as a state error, so data() below points at real bytes.
    if (!m_pXmlParse || m_vecXmlData.empty())
        return ZT_E_BAD_STATE;
    const auto nLength = static_cast<uint32_t>(m_vecXmlData.size());
    if (m_nZipFlag == 0)
        return m_pXmlParse->GetIFEventSelectorList(
            reinterpret_cast<const char*>(m_vecXmlData.data()), nLength, pMap);

    // Unzipped again on every call, into the one buffer of this object.
    if (!m_pUnzipBuffer) {
        m_pUnzipBuffer.reset(
            static_cast<uint8_t*>(ZT_Aligned_Malloc(kUnzipBufferSize, kUnzipBufferAlign)));
        // A failed allocation leaves the pointer null, so the next call tries again.
        if (!m_pUnzipBuffer)
            return ZT_E_NO_RESOURCE;
    }
    // All 0x300000 bytes (3 MiB) are cleared so that no tail of an earlier, longer text stays
    // behind the new one, and the length is zeroed so that a failed unzip leaves no stale length.
    std::memset(m_pUnzipBuffer.get(), 0, kUnzipBufferSize);
    m_nUnzippedLength = 0;
    const uint32_t nRet =
        GetXmlDataFromZipData(m_strId.c_str(), m_vecXmlData.data(), nLength, m_pUnzipBuffer.get(),
                              kUnzipBufferSize, &m_nUnzippedLength);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, m_strId.c_str(), "Inner GetXmlDataFromZipData error, ret[0x%x]", nRet);
        return nRet;
    }
    return m_pXmlParse->GetIFEventSelectorList(reinterpret_cast<const char*>(m_pUnzipBuffer.get()),
                                               m_nUnzippedLength, pMap);
}

}  // namespace nsTessaro
