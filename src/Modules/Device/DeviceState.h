// What every concrete camera object keeps about itself: its record, log tag, lock, node
// access and lifecycle flags. Held as a member by each concrete class.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

#include "Modules/GenICam/GenICamImpl.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "platform/ZtMutex.h"

namespace nsTessaro {

struct CDeviceState {
    ZT_TS_DEVICE_INFO m_stDeviceInfo{};
    std::string m_strLogTag;
    std::string m_strSerialNumber;
    std::string m_strModelName;
    CZTMutex m_deviceLock;
    CGenICam m_genICam;
    std::atomic<bool> m_bOpened{false};
    std::atomic<bool> m_bXmlLoaded{false};
    std::atomic<bool> m_bParamsGUIOpen{false};

    // Copies the record and builds the tag: model, "(", serial, ")". The texts end at their
    // first zero byte or at the end of their field.
    void Bind(const ZT_TS_DEVICE_INFO* pInfo, const char* pModel, size_t nModelSize,
              const char* pSerial, size_t nSerialSize) {
        std::memcpy(&m_stDeviceInfo, pInfo, sizeof(m_stDeviceInfo));
        m_strModelName.assign(pModel, strnlen(pModel, nModelSize));
        m_strSerialNumber.assign(pSerial, strnlen(pSerial, nSerialSize));
        m_strLogTag = m_strModelName + "(" + m_strSerialNumber + ")";
    }
    const char* Tag() const { return m_strLogTag.c_str(); }

    // The answers every camera class shares until its transport fills the operation in.
    uint32_t Close() {
        ScopedLock guard(&m_deviceLock);
        if (!m_bOpened.load())
            return ZT_E_BAD_STATE;
        m_bOpened.store(false);
        m_bParamsGUIOpen.store(false);
        return ZT_OK;
    }
    uint32_t CopyInfo(ZT_TS_DEVICE_INFO* pInfo) const {
        if (pInfo == nullptr)
            return ZT_E_INVALID_PARAM;
        std::memcpy(pInfo, &m_stDeviceInfo, sizeof(*pInfo));
        return ZT_OK;
    }
    uint32_t FeatureFileUnsupported(const char* pFileName) const {
        if (pFileName == nullptr)
            return ZT_E_INVALID_PARAM;
        return m_bOpened.load() ? ZT_E_NOT_SUPPORTED : ZT_E_BAD_STATE;
    }
    // No description has been fetched yet.
    static uint32_t NoDescription(const uint32_t* pLength) {
        return pLength == nullptr ? ZT_E_INVALID_PARAM : ZT_E_BAD_STATE;
    }
    static uint32_t NotSupported(const void* pArgument) {
        return pArgument == nullptr ? ZT_E_INVALID_PARAM : ZT_E_NOT_SUPPORTED;
    }
};

}  // namespace nsTessaro
