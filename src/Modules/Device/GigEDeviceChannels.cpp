// Stream channels of the GigE Vision camera: one grabbing engine each, made at the first open
// that reports the channel and kept for the object's life.
#include "Modules/Device/GigEDevice.h"

#include <algorithm>
#include <new>

#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {
// Stream channels the GigE Vision bootstrap registers can describe.
constexpr uint32_t ZT_GEV_MAX_STREAM_CHANNELS = 512;
}  // namespace

void CGigEDevice::ReadStreamChannelCount() {
    uint32_t nCount = 0;
    if (ZT_GEV_GetStreamChannels(m_hGevHandle.load(), &nCount) != ZT_OK) {
        return;  // the count keeps its earlier value
    }
    // The count sizes the set of engines: a value no camera can have is not taken.
    if (nCount > ZT_GEV_MAX_STREAM_CHANNELS) {
        ZT_LOG(ZT_LOG_WARNING, m_state.Tag(), "Stream channel number[%u] out of range, kept[%u]",
               nCount, m_nChannelCount.load());
        return;
    }
    m_nChannelCount.store(nCount);
}

uint32_t CGigEDevice::OpenStreamChannels() {
    const uint32_t nCount = m_nChannelCount.load();
    const uint32_t nAccessMode = m_nAccessMode.load();
    const uint32_t nTransmission = m_nTransmissionType.load();
    if (nCount == 0) {
        CStreamGrab* pGrab = m_vecStreamGrab[0];
        pGrab->SetAccessMode(nAccessMode);
        pGrab->SetTransmissionType(nTransmission);
        pGrab->Open();
        return ZT_OK;
    }
    if (m_vecStreamGrab.size() < nCount) {
        ZT_LOG(ZT_LOG_INFO, m_state.Tag(), "Mult-Stream device, Stream channel number[%u]", nCount);
        for (uint32_t i = static_cast<uint32_t>(m_vecStreamGrab.size()); i < nCount; ++i) {
            CStreamGrab* pGrab = nullptr;
            try {
                pGrab = new CStreamGrab(this, i);
                // Listed only once made: a loss reported meanwhile reaches listed engines.
                pGrab->Init();
                ScopedLock guard(&m_channelListLock);
                m_vecStreamGrab.push_back(pGrab);
            } catch (const std::bad_alloc&) {
                delete pGrab;
                ZT_LOG(ZT_LOG_ERROR, m_state.Tag(), "Alloc multi stream objects failed!");
                return ZT_E_NO_RESOURCE;
            }
        }
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        CStreamGrab* pGrab = m_vecStreamGrab[i];
        pGrab->SetAccessMode(nAccessMode);
        pGrab->SetTransmissionType(nTransmission);
        const uint32_t nStatus = pGrab->Open();
        if (nStatus != ZT_OK) {
            for (uint32_t j = 0; j < i; ++j) {
                m_vecStreamGrab[j]->Close();
            }
            return nStatus;
        }
    }
    return ZT_OK;
}

void CGigEDevice::CloseStreamChannels() {
    const uint32_t nCount = m_nChannelCount.load();
    // Channel 0 is opened even when the camera reports no channel.
    const size_t nEngines = nCount == 0 ? 1 : std::min<size_t>(nCount, m_vecStreamGrab.size());
    for (size_t i = 0; i < nEngines; ++i) {
        CStreamGrab* pGrab = m_vecStreamGrab[i];
        pGrab->Close();
        pGrab->SetAccessMode(1);
        pGrab->SetTransmissionType(0);
    }
}

}  // namespace nsTessaro
