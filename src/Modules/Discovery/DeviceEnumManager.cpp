/*
 * Selects enumerators by transport mask, runs them and merges what they find into one list for the
 * caller. Camera listing is split into a start phase and a collection phase, so the transports
 * work in parallel, while interface listing asks one enumerator after the other. m_lock serialises
 * the listings, because the returned lists point to records the enumerators reuse. Some methods
 * call others that take m_lock again on the same thread, so the mutex has to be re-entrant. GenTL
 * enumerators are created per producer path on demand and kept in a map.
 */
#include "Modules/Discovery/DeviceEnumManager.h"

#include <string.h>

#include <new>
#include <string>
#include <string_view>

#include "Modules/Base/TextField.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "log/ZtLog.h"

namespace nsTessaro {

// Never destroyed: another thread may still enumerate while the process exits.
CDeviceEnumManager* GetDeviceEnumManager() {
    // Initialisation of a function-local static is thread-safe, so simultaneous first callers get
    // the same manager.
    static CDeviceEnumManager* s_pManager = new CDeviceEnumManager;
    return s_pManager;
}

CDeviceEnumManager::CDeviceEnumManager()
    : m_fgGigEEnumerator(ZT_IFTYPE_GIGE),
      m_fgCXPEnumerator(ZT_IFTYPE_CXP),
      m_fgCamLEnumerator(ZT_IFTYPE_CAML),
      m_fgXoFEnumerator(ZT_IFTYPE_XOF),
      m_fgWQEnumerator(ZT_IFTYPE_WQ) {}

// Visits the fixed enumerators only; those in m_genTLEnumerators are not reached. An enumerator
// added to the class must be listed here too, or it misses Init, DeInit and the wait margin.
template <typename Fn>
void CDeviceEnumManager::ForEachEnumerator(Fn fn) {
    for (CDeviceEnumeratorBase* pEnumerator : std::initializer_list<CDeviceEnumeratorBase*>{
             &m_gigeEnumerator, &m_u3vEnumerator, &m_virGigEEnumerator, &m_virU3VEnumerator,
             &m_camlEnumerator, &m_fgGigEEnumerator, &m_fgCXPEnumerator, &m_fgCamLEnumerator,
             &m_fgXoFEnumerator, &m_virInterfaceEnumerator, &m_virFGEnumerator, &m_fgWQEnumerator})
        fn(pEnumerator);
}

uint32_t CDeviceEnumManager::Init() {
    // One transport failing to initialise does not hold up the others: the single results are
    // dropped and Init reports ZT_OK.
    ForEachEnumerator([](CDeviceEnumeratorBase* p) { p->Init(); });
    return ZT_OK;
}

void CDeviceEnumManager::DeInit() {
    // Held throughout, so no listing can start a new worker between collecting the old one and
    // unloading its transport. The waits add up when several workers are late.
    ScopedLock guard(&m_lock);
    ForEachEnumerator([](CDeviceEnumeratorBase* p) {
        // A late worker may still be inside its transport library: that one stays loaded.
        if (!p->CollectWorker(p->GetWaitBoundMs())) {
            ZT_LOG(ZT_LOG_ERROR, "",
                   "An enumeration is still running, its transport is kept loaded");
            return;
        }
        p->DeInit();
    });
}

// Needs no m_lock because each margin is an atomic; a wait already in progress keeps the bound it
// computed.
void CDeviceEnumManager::SetEnumWaitMargin(uint32_t nMarginMs) {
    ForEachEnumerator([nMarginMs](CDeviceEnumeratorBase* p) { p->SetWaitMargin(nMarginMs); });
}

// Starts every selected transport before waiting for the first, so the call takes about as long as
// the slowest transport rather than the sum of all. Results are collected in start order, which
// keeps the merged order independent of which worker finishes first.
uint32_t CDeviceEnumManager::EnumDevicesEx2(uint32_t nMask, ZT_TS_DEVICE_INFO_LIST* pList,
                                            const char* pManufacturer, uint32_t nSortMode) {
    if (pList == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "Parameter pstDevList is NULL");
        return ZT_E_INVALID_PARAM;
    }
    ScopedLock guard(&m_lock);

    // Start and collection order; the GigE row is decided separately below.
    struct Row {
        uint32_t nBit;
        CDeviceEnumeratorBase* pEnumerator;
        // The same object as pEnumerator with its derived type, needed to call SetTLayerType; null
        // for rows that are not virtual.
        CVirtualDeviceEnumerator* pVirtual;
        uint32_t nVirtualType;
    };
    const Row rows[] = {
        {ZT_TLAYER_VIR_GIGE, &m_virGigEEnumerator, &m_virGigEEnumerator, ZT_TLAYER_VIR_GIGE},
        {ZT_TLAYER_USB3, &m_u3vEnumerator, nullptr, 0},
        {ZT_TLAYER_VIR_USB3, &m_virU3VEnumerator, &m_virU3VEnumerator, ZT_TLAYER_VIR_USB3},
        {ZT_TLAYER_CAML, &m_camlEnumerator, nullptr, 0},
        {ZT_TLAYER_FG_GIGE, &m_fgGigEEnumerator, nullptr, 0},
        {ZT_TLAYER_FG_CXP, &m_fgCXPEnumerator, nullptr, 0},
        {ZT_TLAYER_FG_CAML, &m_fgCamLEnumerator, nullptr, 0},
        {ZT_TLAYER_FG_XOF, &m_fgXoFEnumerator, nullptr, 0},
        {ZT_TLAYER_VIR_FG, &m_virFGEnumerator, &m_virFGEnumerator, ZT_TLAYER_VIR_FG},
    };
    // One entry more than there are rows, for the GigE enumerator that is decided outside the
    // table.
    CDeviceEnumeratorBase* pStarted[1 + sizeof(rows) / sizeof(rows[0])] = {};
    uint32_t nStartedBit[1 + sizeof(rows) / sizeof(rows[0])] = {};
    size_t nStarted = 0;
    // The GigE enumerator serves two purposes but can run only once per call. An ordinary GigE
    // request takes precedence, and the ID listing needs a mask equal to its code, not merely
    // overlapping it.
    if (nMask & ZT_TLAYER_GIGE) {
        m_gigeEnumerator.SetTLayerType(ZT_TLAYER_GIGE);
        nStartedBit[nStarted] = ZT_TLAYER_GIGE;
        pStarted[nStarted++] = &m_gigeEnumerator;
    } else if (nMask == ZT_TLAYER_ENUM_ID_MASK) {
        m_gigeEnumerator.SetTLayerType(ZT_TLAYER_ENUM_ID_MASK);
        nStartedBit[nStarted] = ZT_TLAYER_ENUM_ID_MASK;
        pStarted[nStarted++] = &m_gigeEnumerator;
    }
    for (const Row& row : rows) {
        if ((nMask & row.nBit) == 0)
            continue;
        // The type has to be in place before the worker starts.
        if (row.pVirtual != nullptr)
            row.pVirtual->SetTLayerType(row.nVirtualType);
        nStartedBit[nStarted] = row.nBit;
        pStarted[nStarted++] = row.pEnumerator;
    }
    // Return values can be ignored here: a failed start is remembered by the enumerator and
    // reported by its WaitEnumResult below.
    for (size_t i = 0; i < nStarted; ++i)
        pStarted[i]->EnumDevicesAsync();

    if (nStarted == 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "Invalid TLayerType[0x%x]", nMask);
        return ZT_E_NOT_SUPPORTED;
    }

    // Cleared only after the mask was accepted, so an unsupported mask leaves the caller's list
    // untouched.
    memset(pList, 0, sizeof(*pList));
    bool bAnySuccess = false;
    uint32_t nLastError = ZT_OK;
    for (size_t i = 0; i < nStarted; ++i) {
        // Each transport fills its own list, and only a successful one is merged.
        ZT_TS_DEVICE_INFO_LIST local;
        memset(&local, 0, sizeof(local));
        uint32_t nRet = pStarted[i]->WaitEnumResult(&local);
        if (nRet != ZT_OK) {
            if (nRet == ZT_E_GC_TIMEOUT)
                ZT_LOG(ZT_LOG_ERROR, "", "Enumeration of TLayerType[0x%x] timed out, left out",
                       nStartedBit[i]);
            nLastError = nRet;
            continue;
        }
        bAnySuccess = true;
        AppendDeviceList(local, pList);
    }
    // One successful transport is enough. If GigE times out and USB3 finds two cameras, the call
    // returns ZT_OK with those two; if all fail, the error of the last failing one is returned.
    if (!bAnySuccess && nLastError != ZT_OK)
        return nLastError;
    // Filtering comes before sorting, so only the remaining records are sorted.
    if (pManufacturer != nullptr)
        FilterByManufacturer(pManufacturer, pList);
    if (nSortMode != kNoSort)
        SortDeviceList(nSortMode, pList);
    return ZT_OK;
}

uint32_t CDeviceEnumManager::EnumDevices(uint32_t nMask, ZT_TS_DEVICE_INFO_LIST* pList,
                                         const char* pManufacturer, uint32_t nSortMode) {
    if (pList == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "Parameter pstDevList is NULL");
        return ZT_E_INVALID_PARAM;
    }
    // Widens the mask in one direction only: asking for virtual or frame-grabber GigE alone does
    // not add native GigE.
    if (nMask & ZT_TLAYER_GIGE)
        nMask |= ZT_TLAYER_VIR_GIGE | ZT_TLAYER_FG_GIGE;
    if (nMask & ZT_TLAYER_USB3)
        nMask |= ZT_TLAYER_VIR_USB3;
    // The rewrite runs under the manager lock as well, so that it never races with the next
    // enumeration writing the same records.
    ScopedLock guard(&m_lock);
    // Takes m_lock a second time on this thread. Keeping the outer lock leaves no gap between the
    // listing and the rewrite.
    uint32_t nRet = EnumDevicesEx2(nMask, pList, pManufacturer, nSortMode);
    if (nRet != ZT_OK)
        return nRet;
    for (uint32_t i = 0; i < pList->nDeviceNum && i < ZT_MAX_DEVICE_NUM; ++i) {
        ZT_TS_DEVICE_INFO* pInfo = pList->pDeviceInfo[i];
        if (pInfo == nullptr)
            continue;
        // The native code replaces the real origin, so callers who must tell a virtual or
        // frame-grabber camera from a native one need EnumDevicesEx2.
        if (pInfo->nTLayerType == ZT_TLAYER_VIR_GIGE || pInfo->nTLayerType == ZT_TLAYER_FG_GIGE)
            pInfo->nTLayerType = ZT_TLAYER_GIGE;
        else if (pInfo->nTLayerType == ZT_TLAYER_VIR_USB3)
            pInfo->nTLayerType = ZT_TLAYER_USB3;
    }
    return ZT_OK;
}

uint32_t CDeviceEnumManager::EnumIDDevices(ZT_TS_DEVICE_INFO_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    return EnumDevicesEx2(ZT_TLAYER_ENUM_ID_MASK, pList, nullptr, kNoSort);
}

uint32_t CDeviceEnumManager::EnumFGInterfaces(uint32_t nMask, ZT_INTERFACE_INFO_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    memset(pList, 0, sizeof(*pList));
    ScopedLock guard(&m_lock);
    struct Row {
        uint32_t nBit;
        // Null marks the virtual interface, which has another enumerator class and a call with an
        // extra type argument.
        CFGDeviceEnumerator* pFG;
    };
    const Row rows[] = {
        {ZT_IFTYPE_GIGE, &m_fgGigEEnumerator}, {ZT_IFTYPE_CAML, &m_fgCamLEnumerator},
        {ZT_IFTYPE_CXP, &m_fgCXPEnumerator},   {ZT_IFTYPE_XOF, &m_fgXoFEnumerator},
        {ZT_IFTYPE_VIRTUAL, nullptr},          {ZT_IFTYPE_WQ, &m_fgWQEnumerator},
    };
    bool bSelected = false;
    uint32_t nLastError = ZT_OK;
    for (const Row& row : rows) {
        if ((nMask & row.nBit) == 0)
            continue;
        bSelected = true;
        ZT_INTERFACE_INFO_LIST local;
        memset(&local, 0, sizeof(local));
        uint32_t nRet = row.pFG != nullptr
                            ? row.pFG->EnumInterfaces(&local)
                            : m_virInterfaceEnumerator.EnumInterfaces(&local, ZT_IFTYPE_VIRTUAL);
        if (nRet != ZT_OK) {
            nLastError = nRet;
            continue;
        }
        AppendInterfaceList(local, pList);
    }
    if (!bSelected) {
        ZT_LOG(ZT_LOG_ERROR, "", "TLayerType invalid! nTLayerType[0x%x]", nMask);
        return ZT_E_NOT_SUPPORTED;
    }
    // An error is returned only when nothing was listed. This is stricter than EnumDevicesEx2: if
    // CXP succeeds with no interface and Camera Link fails, the Camera Link error is returned
    // here, while the camera listing would report ZT_OK.
    if (pList->nInterfaceNum == 0 && nLastError != ZT_OK)
        return nLastError;
    return ZT_OK;
}

// Works in two stages: it first asks the enumerators for a record they already hold, then falls
// back to a fresh listing of all interface types. pOut may already hold an outdated record when
// the second stage fails, so it is meaningful only with ZT_OK.
uint32_t CDeviceEnumManager::GetInterfaceInfoByID(const char* pText, ZT_INTERFACE_INFO* pOut) {
    if (pText == nullptr || pText[0] == '\0' || pOut == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "GetInterfaceInfoByID failed! param invalid");
        return ZT_E_INVALID_PARAM;
    }
    // The first enumerator that knows the text ends the chain, so the order decides when several
    // could match.
    if (m_fgCXPEnumerator.GetInterfaceInfoByID(pText, pOut) == ZT_OK ||
        m_fgCamLEnumerator.GetInterfaceInfoByID(pText, pOut) == ZT_OK ||
        m_fgXoFEnumerator.GetInterfaceInfoByID(pText, pOut) == ZT_OK ||
        m_fgGigEEnumerator.GetInterfaceInfoByID(pText, pOut) == ZT_OK ||
        m_virInterfaceEnumerator.GetInterfaceInfoByID(pText, pOut) == ZT_OK ||
        m_fgWQEnumerator.GetInterfaceInfoByID(pText, pOut) == ZT_OK) {
        // A record listed before the producers were last released names an interface the
        // GenTL manager no longer knows: list again instead.
        uint32_t nIndex = 0;
        IF_HANDLE hInterface = nullptr;
        // The field is read within its size and copied to a string, because the lookup needs a
        // zero-terminated text. Index and handle are not used further; only the status counts.
        const std::string strID(FieldView(pOut->chInterfaceID, sizeof(pOut->chInterfaceID)));
        if (GetGenTLManager()->GetCtiIndexByInterfaceID(strID.c_str(), &nIndex, &hInterface) ==
            ZT_OK)
            return ZT_OK;
    }

    // Needs no initialisation, as EnumFGInterfaces clears it before anything else. That call also
    // releases m_lock on return, hence the separate lock below.
    ZT_INTERFACE_INFO_LIST list;
    uint32_t nRet = EnumFGInterfaces(ZT_IFTYPE_GIGE | ZT_IFTYPE_CAML | ZT_IFTYPE_CXP |
                                         ZT_IFTYPE_XOF | ZT_IFTYPE_VIRTUAL | ZT_IFTYPE_WQ,
                                     &list);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "GetInterfaceInfoByID failed! EnumFGInterfaces failed. [%#x]",
               nRet);
        return nRet;
    }
    // The listed records may be rewritten by another thread's listing: read them under the
    // manager lock.
    ScopedLock guard(&m_lock);
    for (uint32_t i = 0; i < list.nInterfaceNum && i < ZT_MAX_INTERFACE_NUM; ++i) {
        const ZT_INTERFACE_INFO* pInfo = list.pInterfaceInfos[i];
        if (pInfo == nullptr)
            continue;
        // Matches a part of the ID, not only the whole: "A1" also finds an interface named "GA10".
        // With several matches the first in listing order is taken.
        if (FieldView(pInfo->chInterfaceID, sizeof(pInfo->chInterfaceID)).find(pText) !=
            std::string_view::npos) {
            // Copies the whole record while the lock is held, so the caller's result does not
            // change with later listings.
            memcpy(pOut, pInfo, sizeof(*pOut));
            return ZT_OK;
        }
    }
    ZT_LOG(ZT_LOG_ERROR, "", "GetInterfaceInfoByID failed! no find device.");
    return ZT_E_INVALID_PARAM;
}

uint32_t CDeviceEnumManager::EnumInterfacesByGenTL(ZT_GENTL_IF_INFO_LIST* pList,
                                                   const char* pCtiPath) {
    if (pList == nullptr || pCtiPath == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_lock);
    // The index operator inserts an empty entry for a new path, while a known path gets its
    // existing enumerator back.
    std::unique_ptr<CGenTLDeviceEnumerator>& pEnumerator = m_genTLEnumerators[pCtiPath];
    if (!pEnumerator) {
        pEnumerator.reset(new (std::nothrow) CGenTLDeviceEnumerator(pCtiPath));
        if (!pEnumerator) {
            // The empty entry must go again, because EnumDevicesByGenTL dereferences every entry
            // without testing it.
            m_genTLEnumerators.erase(pCtiPath);
            return ZT_E_NO_RESOURCE;
        }
    }
    return pEnumerator->EnumInterfaces(pList);
}

// Works only for an interface whose producer was opened through EnumInterfacesByGenTL before: the
// enumerator is found by the producer index in the record, and without a match the parameter
// counts as invalid.
uint32_t CDeviceEnumManager::EnumDevicesByGenTL(const ZT_GENTL_IF_INFO* pInterface,
                                                ZT_GENTL_DEV_INFO_LIST* pList) {
    if (pInterface == nullptr || pList == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_lock);
    for (auto& entry : m_genTLEnumerators)
        if (entry.second->GetCtiIndex() == pInterface->nCtiIndex)
            return entry.second->EnumDevices(pInterface, pList);
    return ZT_E_INVALID_PARAM;
}

uint32_t CDeviceEnumManager::GetSerialPortList(uint8_t* pBuffer) {
    if (pBuffer == nullptr)
        return ZT_E_INVALID_PARAM;
    // Runs without m_lock, so a long camera listing does not block the serial-port settings.
    return m_camlEnumerator.GetSerialPortList(pBuffer);
}

uint32_t CDeviceEnumManager::SetEnumSerialPorts(const ZT_CAML_SERIAL_PORT_LIST* pList) {
    if (pList == nullptr)
        return ZT_E_INVALID_PARAM;
    return m_camlEnumerator.SetEnumSerialPorts(pList);
}

}  // namespace nsTessaro
