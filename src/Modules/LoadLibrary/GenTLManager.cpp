// CGenTLManager: producers, load counts and interfaces.
#include "Modules/LoadLibrary/GenTLManager.h"

#include <string.h>

#include <new>
#include <set>

#include "Modules/Base/TextField.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

CGenTLLibrary* Lib() {
    return CGenTLLibrary::GetInstance();
}

// Loads raced by unloads on other threads before giving up.
constexpr int kLoadAttempts = 50;
// A producer that ignores the time-out is bounded by the enumerator's wait instead.
constexpr uint64_t kInterfaceListTimeoutMs = 1000;

// A producer that does not answer one of these commands does not fail the enumeration: a text
// field keeps what it held and a number reads as zero.
constexpr INTERFACE_INFO_CMD kIfInfoSerialNumber = 1001;
// The three packed values end up in one number, nPCIEInfo, shifted left by 8, 3 and 0 bits.
constexpr INTERFACE_INFO_CMD kIfInfoPacked8 = 1002;
constexpr INTERFACE_INFO_CMD kIfInfoPacked3 = 1003;
constexpr INTERFACE_INFO_CMD kIfInfoPacked0 = 1004;
constexpr INTERFACE_INFO_CMD kIfInfoModel = 1005;
constexpr INTERFACE_INFO_CMD kIfInfoVersion = 1006;
constexpr INTERFACE_INFO_CMD kIfInfoManufacturer = 1007;
constexpr INTERFACE_INFO_CMD kIfInfoUserDefinedName = 1008;
// Asked only for interfaces listed with board type ZT_IFTYPE_GIGE.
constexpr INTERFACE_INFO_CMD kIfInfoNetProtocol = 1009;

// Reads one interface command into a field; a failure leaves the field as it was.
template <size_t W>
void ReadInterfaceText(uint32_t nCtiIndex, const char* pInterfaceID, INTERFACE_INFO_CMD nCmd,
                       const char* pName, char (&field)[W]) {
    // The producer writes into a zeroed local buffer, so a call that fails half-way cannot damage
    // the field, and a shorter new text also clears the tail of a longer old one. W is the size of
    // the target array, so the copy always fits. No terminator is added here.
    char chBuffer[W] = {};
    size_t nSize = W;
    INFO_DATATYPE nType = 0;
    uint32_t nRet =
        Lib()->TLGetInterfaceInfo(nCtiIndex, pInterfaceID, nCmd, &nType, chBuffer, &nSize);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_WARNING, pInterfaceID, "TLGetInterfaceInfo[%s] failed, Ret[0x%x]", pName,
               nRet);
        return;
    }
    memcpy(field, chBuffer, W);
}

// Works through a local value so that *pValue is either the producer's answer or 0, never a
// partial write. Nothing is logged here; a caller that cares about a failure checks the returned
// status.
uint32_t ReadInterfaceU32(uint32_t nCtiIndex, const char* pInterfaceID, INTERFACE_INFO_CMD nCmd,
                          uint32_t* pValue) {
    *pValue = 0;
    size_t nSize = sizeof(*pValue);
    INFO_DATATYPE nType = 0;
    uint32_t nValue = 0;
    uint32_t nRet =
        Lib()->TLGetInterfaceInfo(nCtiIndex, pInterfaceID, nCmd, &nType, &nValue, &nSize);
    if (nRet == ZT_OK)
        *pValue = nValue;
    return nRet;
}

// Reads the four counters without locking, so the caller must hold the record's pLock, as the open
// and close paths do.
void LogOpenCounts(const GENTL_INTERFACE_INFO_INTER* pRecord, const char* pContext) {
    ZT_LOG(ZT_LOG_DEBUG, pContext,
           "nOpenCountByEnum[%d], nOpenCountByEnumGenTL[%d], nOpenCountByOpen[%d], "
           "nOpenCoutByGenTLOpen[%d]",
           static_cast<int>(pRecord->nOpenCountByEnum),
           static_cast<int>(pRecord->nOpenCountByEnumGenTL),
           static_cast<int>(pRecord->nOpenCountByOpen),
           static_cast<int>(pRecord->nOpenCoutByGenTLOpen));
}

}  // namespace

// Gives 0 for a board type without a layer type, which GetTLayerTypeOfInterface takes as the sign
// to go by the TL type name instead.
uint32_t BoardTypeToTLayerType(uint32_t nBoardType) {
    switch (nBoardType) {
        case ZT_IFTYPE_GIGE:
            return ZT_TLAYER_FG_GIGE;
        case ZT_IFTYPE_CAML:
            return ZT_TLAYER_FG_CAML;
        case ZT_IFTYPE_CXP:
            return ZT_TLAYER_FG_CXP;
        case ZT_IFTYPE_XOF:
            return ZT_TLAYER_FG_XOF;
        default:
            return 0;
    }
}

// The board type recorded at enumeration wins; the producer's TL type text is consulted only when
// that gives 0. A record listed without a board type and with chTLType "VIRTLCXP" therefore yields
// ZT_TLAYER_VIR_FG. An unknown name yields 0.
uint32_t GetTLayerTypeOfInterface(const GENTL_INTERFACE_INFO_INTER& stInterface) {
    uint32_t nType = BoardTypeToTLayerType(stInterface.nInterfaceType);
    if (nType != 0)
        return nType;
    static const struct {
        const char* pName;
        uint32_t nType;
    } kNames[] = {
        {"VIRGEV", ZT_TLAYER_VIR_GIGE}, {"VIRTLGEV", ZT_TLAYER_VIR_GIGE},
        {"VIRU3V", ZT_TLAYER_VIR_USB3}, {"VIRTLCL", ZT_TLAYER_VIR_FG},
        {"VIRTLCXP", ZT_TLAYER_VIR_FG}, {"VIRTLXoF", ZT_TLAYER_VIR_FG},
        {"GEV", ZT_TLAYER_FG_GIGE},     {"CL", ZT_TLAYER_FG_CAML},
        {"CXP", ZT_TLAYER_FG_CXP},      {"XoF", ZT_TLAYER_FG_XOF},
    };
    for (const auto& entry : kNames)
        if (FieldEquals(stInterface.chTLType, entry.pName))
            return entry.nType;
    return 0;
}

// Never destroyed: heartbeat and enumeration threads may still use it at process exit.
CGenTLManager* GetGenTLManager() {
    // Initialisation of a function-local static runs once even when several threads make the first
    // call together.
    static CGenTLManager* s_pManager = new CGenTLManager;
    return s_pManager;
}

CGenTLManager::~CGenTLManager() {
    // Library unload: the producers are no longer called, only the records freed.
    for (auto& entry : m_devices)
        for (GENTL_DEVICE_INFO_INTER* pRecord : entry.second)
            delete pRecord;
    for (auto& entry : m_interfaces)
        for (GENTL_INTERFACE_INFO_INTER* pRecord : entry.second) {
            // The record does not free its lock itself, so wherever an interface record is deleted
            // its pLock has to be deleted first.
            delete pRecord->pLock;
            delete pRecord;
        }
}

// Returns the lock without taking it. The mutex lives on the heap, so the pointer stays valid
// while the map grows, and EraseCtiRecords leaves the entry in place. Any index passed in gets an
// entry, which is why the public methods check it against kGenTLMaxCti first.
CZTMutex* CGenTLManager::GetCtiLock(uint32_t nCtiIndex) {
    ScopedLock guard(&m_managerLock);
    std::unique_ptr<CZTMutex>& pLock = m_ctiLocks[nCtiIndex];
    if (!pLock)
        pLock.reset(new CZTMutex());
    return pLock.get();
}

bool CGenTLManager::ForEachCti(const std::function<bool(uint32_t)>& fn) {
    // The indices are collected first and the manager lock released, because a producer lock must
    // be taken before the manager lock. The set merges both maps without duplicates: interfaces
    // under 0 and 2 with devices under 2 and 5 give 0, 2, 5.
    std::set<uint32_t> indices;
    {
        ScopedLock guard(&m_managerLock);
        for (const auto& entry : m_interfaces)
            indices.insert(entry.first);
        for (const auto& entry : m_devices)
            indices.insert(entry.first);
    }
    for (uint32_t nIndex : indices) {
        ScopedLock ctiGuard(GetCtiLock(nIndex));
        ScopedLock guard(&m_managerLock);
        // A producer may have been unloaded since the indices were collected, so fn has to cope
        // with an index that no longer has records.
        if (fn(nIndex))
            return true;
    }
    return false;
}

// ---- producers ----

uint32_t CGenTLManager::LoadCtiInter(bool bGenTL, const char* pCtiPath, uint32_t* pCtiIndex) {
    if (pCtiPath == nullptr || pCtiIndex == nullptr)
        return ZT_E_INVALID_PARAM;
    // Held across the lookup and the load, so that two threads asking for the same producer cannot
    // both miss it and load it twice. The producer's own lock is not taken here, so another thread
    // may unload the producer as soon as this method returns; EnumInterfaceInter checks for that.
    ScopedLock guard(&m_managerLock);
    uint32_t nIndex = 0;
    if (Lib()->GetCtiIndexByCtiPath(pCtiPath, &nIndex) != ZT_OK) {
        uint32_t nRet = Lib()->LoadCti(pCtiPath, &nIndex);
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_DEBUG, "", "LoadCti failed! Ret[0x%x], CTI[%s]", nRet, pCtiPath);
            return nRet;
        }
    }
    // The subscript inserts an empty pointer for a new index. If the allocation below fails, that
    // entry must go again, since other methods take a present entry as a counted producer and
    // dereference it.
    std::unique_ptr<LoadCount>& pCount = m_loadCounts[nIndex];
    if (!pCount) {
        pCount.reset(new (std::nothrow) LoadCount());
        if (!pCount) {
            m_loadCounts.erase(nIndex);
            Lib()->UnloadCti(nIndex);
            return ZT_E_NO_RESOURCE;
        }
    }
    // Each successful call adds one, so repeated enumerations of one producer keep raising the
    // count. UnloadCtiInter makes up for this by clearing the count instead of lowering it by one.
    if (bGenTL)
        ++pCount->nLoadCountByGenTLEnum;
    else
        ++pCount->nLoadCountByEnum;
    ZT_LOG(ZT_LOG_DEBUG, "", "nLoadCountByEnum[%d], nLoadCountByGenTLEnum[%d]",
           static_cast<int>(pCount->nLoadCountByEnum),
           static_cast<int>(pCount->nLoadCountByGenTLEnum));
    *pCtiIndex = nIndex;
    return ZT_OK;
}

// Drops all loads of one kind at once and unloads the producer when the other kind holds none
// either. With nLoadCountByEnum 3 and nLoadCountByGenTLEnum 1, a call with bGenTL false leaves 0
// and 1 and the producer stays; a following call with bGenTL true leaves 0 and 0 and unloads it. A
// producer that is not counted gives ZT_E_BAD_STATE.
uint32_t CGenTLManager::UnloadCtiInter(bool bGenTL, uint32_t nCtiIndex) {
    if (nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    ScopedLock guard(&m_managerLock);
    auto it = m_loadCounts.find(nCtiIndex);
    if (it == m_loadCounts.end())
        return ZT_E_BAD_STATE;
    LoadCount& count = *it->second;
    if (bGenTL)
        count.nLoadCountByGenTLEnum = 0;
    else
        count.nLoadCountByEnum = 0;
    ZT_LOG(ZT_LOG_DEBUG, "", "nLoadCountByEnum[%d], nLoadCountByGenTLEnum[%d]",
           static_cast<int>(count.nLoadCountByEnum), static_cast<int>(count.nLoadCountByGenTLEnum));
    // The unload destroys the LoadCount that count refers to, so count must not be used after
    // this. The status of the unload is not passed on: the caller gets ZT_OK once its count is
    // cleared.
    if (count.nLoadCountByEnum == 0 && count.nLoadCountByGenTLEnum == 0)
        UnloadCtiLocked(nCtiIndex);
    return ZT_OK;
}

// The caller must hold the producer's lock. The load counts are not looked at, and the records are
// erased even when the library reports a failure; that failure is only returned.
uint32_t CGenTLManager::UnloadCtiLocked(uint32_t nCtiIndex) {
    uint32_t nRet = Lib()->UnloadCti(nCtiIndex);
    EraseCtiRecords(nCtiIndex);
    return nRet;
}

// Either output may be null when the caller wants just one count. Both are left untouched when the
// result is false.
bool CGenTLManager::GetLoadCounts(uint32_t nCtiIndex, uint32_t* pByEnum, uint32_t* pByGenTLEnum) {
    ScopedLock guard(&m_managerLock);
    auto it = m_loadCounts.find(nCtiIndex);
    if (it == m_loadCounts.end())
        return false;
    if (pByEnum != nullptr)
        *pByEnum = it->second->nLoadCountByEnum;
    if (pByGenTLEnum != nullptr)
        *pByGenTLEnum = it->second->nLoadCountByGenTLEnum;
    return true;
}

void CGenTLManager::EraseCtiRecords(uint32_t nCtiIndex) {
    // Callers may already own one or both of these locks, as UnloadCtiInter does, so this relies
    // on CZTMutex letting its owner lock it again. Holding the producer's lock is what makes it
    // possible to delete the records and their pLock: whoever uses a record holds that lock too.
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    ScopedLock guard(&m_managerLock);
    m_loadCounts.erase(nCtiIndex);
    auto itIf = m_interfaces.find(nCtiIndex);
    if (itIf != m_interfaces.end()) {
        for (GENTL_INTERFACE_INFO_INTER* pRecord : itIf->second) {
            delete pRecord->pLock;
            delete pRecord;
        }
        m_interfaces.erase(itIf);
    }
    auto itDev = m_devices.find(nCtiIndex);
    if (itDev != m_devices.end()) {
        for (GENTL_DEVICE_INFO_INTER* pRecord : itDev->second)
            delete pRecord;
        m_devices.erase(itDev);
    }
}

// ---- interfaces ----

uint32_t CGenTLManager::EnumInterfaceInter(bool bGenTL, uint32_t nBoardType, const char* pCtiPath,
                                           GenTLInterfaceList& list) {
    list.clear();
    // The producer's lock is held from the first producer call on, so that two threads never
    // refresh one producer at a time and a failed refresh can drop records nobody else reads.
    // An unload by another thread between the load and the lock makes us load again.
    uint32_t nIndex = 0;
    CZTMutex* pCtiLock = nullptr;
    // Each pass loads, locks and then checks that the producer is still counted. After the pass
    // with nTry 49, the fiftieth, the method gives up with ZT_E_BAD_STATE.
    for (int nTry = 0;; ++nTry) {
        uint32_t nRet = LoadCtiInter(bGenTL, pCtiPath, &nIndex);
        if (nRet != ZT_OK)
            return nRet;
        pCtiLock = GetCtiLock(nIndex);
        pCtiLock->Lock();
        bool bStillLoaded = false;
        {
            // Erasing the load count needs the producer's lock, which this thread now owns, so an
            // entry found here cannot disappear until that lock is released.
            ScopedLock guard(&m_managerLock);
            bStillLoaded = m_loadCounts.find(nIndex) != m_loadCounts.end();
        }
        if (bStillLoaded)
            break;
        // Released before the next try, because the new load may land in a different slot with a
        // different lock.
        pCtiLock->Unlock();
        if (nTry == kLoadAttempts - 1)
            return ZT_E_BAD_STATE;
    }
    // The guard takes a second hold on the mutex before the first is given back, so there is no
    // gap in which another thread could unload the producer. From here on each return releases the
    // lock through the guard.
    ScopedLock ctiGuard(pCtiLock);
    pCtiLock->Unlock();  // the guard holds it now
    bool8_t bChanged = 0;
    uint32_t nRet = Lib()->TLUpdateInterfaceList(nIndex, &bChanged, kInterfaceListTimeoutMs);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "TLUpdateInterfaceList failed! Ret[0x%x], CTI[%s]", nRet,
               pCtiPath);
        UnloadCtiLocked(nIndex);
        return nRet;
    }
    uint32_t nCount = 0;
    nRet = Lib()->TLGetNumInterfaces(nIndex, &nCount);
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "TLGetNumInterfaces failed! Ret[0x%x], CTI[%s]", nRet, pCtiPath);
        UnloadCtiLocked(nIndex);
        return nRet;
    }
    ZT_LOG(ZT_LOG_DEBUG, "", "TLGetNumInterfaces IFNum[%d], CTI[%s]", static_cast<int>(nCount),
           pCtiPath);
    // No interfaces is a success with an empty list. The producer stays loaded and counted, and
    // records from earlier listings are not touched.
    if (nCount == 0) {
        ZT_LOG(ZT_LOG_DEBUG, "", "The number of interfaces is 0, CTI[%s]", pCtiPath);
        return ZT_OK;
    }

    // One vendor's producers report no change when there is one: they are read in full.
    char chFirstID[65] = {};
    // One byte less than the buffer is offered, so the last zero remains as terminator.
    size_t nSize = 64;
    // The status is not checked because this read only decides whether to force a full read-out;
    // failing here does not end the enumeration.
    Lib()->TLGetInterfaceID(nIndex, 0, chFirstID, &nSize);
    char chDisplayName[65] = {};
    nSize = 64;
    INFO_DATATYPE nType = 0;
    Lib()->TLGetInterfaceInfo(nIndex, chFirstID, INTERFACE_INFO_DISPLAYNAME, &nType, chDisplayName,
                              &nSize);
    chDisplayName[64] = '\0';
    if (strstr(chDisplayName, "Euresys") != nullptr)
        bChanged = 1;

    // The pointer outlives the manager lock because std::map does not move its elements when
    // others are inserted, and this entry can only be erased under the producer's lock, which is
    // held to the end of the method.
    InterfaceRecords* pRecords = nullptr;
    {
        ScopedLock guard(&m_managerLock);
        pRecords = &m_interfaces[nIndex];
    }
    // Records made anew (first listing, or after the producer was unloaded) are read whatever
    // the producer says: it compares with its own previous answer, not with ours.
    if (pRecords->empty())
        bChanged = 1;
    // All marks are cleared first and GetInterfaceInfos sets them again for what it finds. If A
    // and B were known and the producer now reports only B, A keeps its record with bSeen 0 and
    // only B is listed. Keeping A preserves its handle and open counters for a later close.
    if (bChanged) {
        for (GENTL_INTERFACE_INFO_INTER* pRecord : *pRecords)
            pRecord->bSeen = 0;
        for (uint32_t i = 0; i < nCount; ++i)
            GetInterfaceInfos(nIndex, nBoardType, i, *pRecords);
    }
    // Without a change the marks of the last full read-out still apply, so the list is served from
    // the records.
    for (const GENTL_INTERFACE_INFO_INTER* pRecord : *pRecords)
        if (pRecord->bSeen)
            list.push_back(*pRecord);
    return ZT_OK;
}

// Reads the interface at one position into its record, making the record if the ID is new. If the
// ID cannot be read or memory runs out, this position is skipped and the enumeration goes on with
// the others. The caller holds the producer's lock, which protects the vector being extended here.
void CGenTLManager::GetInterfaceInfos(uint32_t nCtiIndex, uint32_t nBoardType, uint32_t nPosition,
                                      InterfaceRecords& records) {
    char chID[65] = {};
    size_t nSize = 64;
    uint32_t nRet = Lib()->TLGetInterfaceID(nCtiIndex, nPosition, chID, &nSize);
    if (nRet != ZT_OK || nSize == 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "TLGetInterfaceID failed! Ret[0x%x], CtiIndex[%d]", nRet,
               static_cast<int>(nCtiIndex));
        return;
    }
    chID[64] = '\0';

    GENTL_INTERFACE_INFO_INTER* pRecord = nullptr;
    // Records are matched by ID, not by position, since positions may shift between refreshes.
    // Reusing the record keeps its lock, handle and open counters; only the descriptive fields are
    // renewed.
    for (GENTL_INTERFACE_INFO_INTER* pCandidate : records)
        if (FieldEquals(pCandidate->chInterfaceID, chID)) {
            pRecord = pCandidate;
            break;
        }
    if (pRecord == nullptr) {
        pRecord = new (std::nothrow) GENTL_INTERFACE_INFO_INTER{};
        if (pRecord == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "Alloc GENTL_INTERFACE_INFO_INTER failed!");
            return;
        }
        // The lock is made before the record joins the list, so each listed record has one; the
        // open and close methods lock it without a null check.
        pRecord->pLock = new (std::nothrow) CZTMutex();
        if (pRecord->pLock == nullptr) {
            ZT_LOG(ZT_LOG_ERROR, "", "Alloc  CZTMutex failed!");
            delete pRecord;
            return;
        }
        records.push_back(pRecord);
    }
    pRecord->bSeen = 1;
    pRecord->nCtiIndex = nCtiIndex;
    // Overwritten at each full read-out with the type of the current call, which is 0 for virtual
    // and GenTL enumerations.
    pRecord->nInterfaceType = nBoardType;
    memcpy(pRecord->chInterfaceID, chID, sizeof(pRecord->chInterfaceID));

    // The display name comes in a wider buffer; what fits the field is kept, also after a
    // failure, which empties it.
    char chDisplayName[256] = {};
    nSize = sizeof(chDisplayName);
    INFO_DATATYPE nType = 0;
    nRet = Lib()->TLGetInterfaceInfo(nCtiIndex, chID, INTERFACE_INFO_DISPLAYNAME, &nType,
                                     chDisplayName, &nSize);
    if (nRet != ZT_OK)
        ZT_LOG(ZT_LOG_WARNING, chID, "TLGetInterfaceInfo[%s] failed, Ret[0x%x]",
               "INTERFACE_INFO_DISPLAYNAME", nRet);
    // The field is zeroed and one byte less than its size is copied, so a name that is too long is
    // cut and still ends in a terminator.
    memset(pRecord->chDisplayName, 0, sizeof(pRecord->chDisplayName));
    memcpy(pRecord->chDisplayName, chDisplayName, sizeof(pRecord->chDisplayName) - 1);

    ReadInterfaceText(nCtiIndex, chID, INTERFACE_INFO_TLTYPE, "INTERFACE_INFO_TLTYPE",
                      pRecord->chTLType);
    ReadInterfaceText(nCtiIndex, chID, kIfInfoSerialNumber, "INTERFACE_INFO_SERIALNUM",
                      pRecord->chSerialNumber);
    ReadInterfaceText(nCtiIndex, chID, kIfInfoModel, "INTERFACE_INFO_MODEL", pRecord->chModelName);
    ReadInterfaceText(nCtiIndex, chID, kIfInfoVersion, "INTERFACE_INFO_VERSION",
                      pRecord->chVersion);
    ReadInterfaceText(nCtiIndex, chID, kIfInfoManufacturer, "INTERFACE_INFO_MANUFACTURER",
                      pRecord->chManufacturer);
    ReadInterfaceText(nCtiIndex, chID, kIfInfoUserDefinedName, "INTERFACE_INFO_USER_DEFINED_NAME",
                      pRecord->chUserDefinedName);

    uint32_t nValue8 = 0, nValue3 = 0, nValue0 = 0;
    ReadInterfaceU32(nCtiIndex, chID, kIfInfoPacked8, &nValue8);
    ReadInterfaceU32(nCtiIndex, chID, kIfInfoPacked3, &nValue3);
    ReadInterfaceU32(nCtiIndex, chID, kIfInfoPacked0, &nValue0);
    // A value that could not be read counts as 0. The parts are not masked, so they stay apart
    // only while nValue3 is below 32 and nValue0 below 8. For example 1, 2 and 1 give 256 + 16 + 1
    // = 273, or 0x111.
    pRecord->nPCIEInfo = (nValue8 << 8) | (nValue3 << 3) | nValue0;

    if (nBoardType == ZT_IFTYPE_GIGE) {
        uint32_t nNetProtocol = 0;
        nRet = ReadInterfaceU32(nCtiIndex, chID, kIfInfoNetProtocol, &nNetProtocol);
        if (nRet != ZT_OK)
            ZT_LOG(ZT_LOG_WARNING, chID, "TLGetInterfaceInfo[%s] failed, Ret[0x%x]",
                   "INTERFACE_INFO_NETPROTOCOL", nRet);
        if (nNetProtocol == 1)
            pRecord->nSupportNetProtocol = 1;
    }
}

// Opens the interface at the producer on first use only; later calls just raise the counter chosen
// by the two flags. The caller must hold the producer's lock so that the record cannot be freed,
// while the record's own lock guards the handle and the counters.
uint32_t CGenTLManager::OpenInterfaceInter(bool bGenTL, bool bByEnum,
                                           GENTL_INTERFACE_INFO_INTER* pRecord) {
    ScopedLock guard(pRecord->pLock);
    std::string strID(FieldView(pRecord->chInterfaceID, sizeof(pRecord->chInterfaceID)));
    if (pRecord->hInterface == nullptr) {
        IF_HANDLE hInterface = nullptr;
        uint32_t nRet = Lib()->TLOpenInterface(pRecord->nCtiIndex, strID.c_str(), &hInterface);
        // Returns before any counter is raised, so the counters reflect successful opens only.
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_ERROR, strID.c_str(), "TLOpenInterface failed! Ret[0x%x]", nRet);
            return nRet;
        }
        pRecord->hInterface = hInterface;
        char chCtiVersion[64] = {};
        char chDrvVersion[64] = {};
        nRet = Lib()->IFGetVersionString(pRecord->nCtiIndex, hInterface, chCtiVersion,
                                         sizeof(chCtiVersion), chDrvVersion, sizeof(chDrvVersion));
        // The versions are only needed for the log line, so a failure here blanks them and leaves
        // the interface open.
        if (nRet != ZT_OK) {
            ZT_LOG(ZT_LOG_WARNING, strID.c_str(), "Get cti version failed, nRet[0x%x]", nRet);
            chCtiVersion[0] = '\0';
            chDrvVersion[0] = '\0';
        }
        chCtiVersion[sizeof(chCtiVersion) - 1] = '\0';
        chDrvVersion[sizeof(chDrvVersion) - 1] = '\0';
        std::string strTLType(FieldView(pRecord->chTLType, sizeof(pRecord->chTLType)));
        ZT_LOG(ZT_LOG_INFO, strID.c_str(),
               "Interface open success! %sCtiVersion[%s], %sDrvVersion[%s]", strTLType.c_str(),
               chCtiVersion, strTLType.c_str(), chDrvVersion);
    }
    if (bGenTL && bByEnum)
        ++pRecord->nOpenCountByEnumGenTL;
    else if (bByEnum)
        ++pRecord->nOpenCountByEnum;
    else if (bGenTL)
        ++pRecord->nOpenCoutByGenTLOpen;
    else
        ++pRecord->nOpenCountByOpen;
    LogOpenCounts(pRecord, strID.c_str());
    return ZT_OK;
}

// Releases one kind of use and closes the producer's handle when no kind is left. Closing for an
// enumeration clears its counter completely, while closing for an explicit open takes off just
// one.
uint32_t CGenTLManager::CloseInterfaceInter(bool bGenTL, bool bByEnum,
                                            GENTL_INTERFACE_INFO_INTER* pRecord) {
    ScopedLock guard(pRecord->pLock);
    std::string strID(FieldView(pRecord->chInterfaceID, sizeof(pRecord->chInterfaceID)));
    // A close without an open never takes a counter below zero, so it cannot close an
    // interface that another counter still holds.
    if (bGenTL && bByEnum) {
        pRecord->nOpenCountByEnumGenTL = 0;
    } else if (bByEnum) {
        pRecord->nOpenCountByEnum = 0;
    } else if (!bGenTL) {
        if (pRecord->nOpenCountByOpen > 0)
            --pRecord->nOpenCountByOpen;
    } else {
        if (pRecord->nOpenCoutByGenTLOpen > 0)
            --pRecord->nOpenCoutByGenTLOpen;
        // When the last explicit GenTL open goes and no other use is left, the GenTL enumeration's
        // hold is dropped as well. With nOpenCountByEnumGenTL 2, nOpenCoutByGenTLOpen 1 and the
        // rest 0, this close brings all four to 0 and the interface is closed below. A close with
        // bGenTL false would leave that enumeration count alone.
        if (pRecord->nOpenCountByEnum == 0 && pRecord->nOpenCountByOpen == 0 &&
            pRecord->nOpenCoutByGenTLOpen == 0)
            pRecord->nOpenCountByEnumGenTL = 0;
    }
    LogOpenCounts(pRecord, strID.c_str());
    // The handle is tested too, so closing an interface that was never opened, or is already
    // closed, does not reach the producer. Setting it to null afterwards lets the next open start
    // afresh.
    if (pRecord->nOpenCountByEnum == 0 && pRecord->nOpenCountByEnumGenTL == 0 &&
        pRecord->nOpenCountByOpen == 0 && pRecord->nOpenCoutByGenTLOpen == 0 &&
        pRecord->hInterface != nullptr) {
        Lib()->IFClose(pRecord->nCtiIndex, pRecord->hInterface);
        pRecord->hInterface = nullptr;
        ZT_LOG(ZT_LOG_INFO, strID.c_str(), "Interface closed!");
    }
    return ZT_OK;
}

uint32_t CGenTLManager::OpenInterface(bool bGenTL, uint32_t nCtiIndex, const char* pInterfaceID,
                                      IF_HANDLE* phInterface) {
    if (phInterface == nullptr || pInterfaceID == nullptr)
        return ZT_E_INVALID_PARAM;
    if (nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    // Held for the whole method: it keeps the record alive after the manager lock is released, so
    // the producer can be called without blocking the maps for every other producer.
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    GENTL_INTERFACE_INFO_INTER* pRecord = nullptr;
    {
        ScopedLock guard(&m_managerLock);
        pRecord = FindInterface(nCtiIndex, pInterfaceID);
    }
    if (pRecord == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, "", "Interface not found! CtiIndex[%d], InterfaceID[%s]",
               static_cast<int>(nCtiIndex), pInterfaceID);
        return ZT_E_UNKNOWN;
    }
    uint32_t nRet = OpenInterfaceInter(bGenTL, false, pRecord);
    if (nRet == ZT_OK) {
        ScopedLock guard(pRecord->pLock);
        *phInterface = pRecord->hInterface;
    }
    return nRet;
}

// Undoes one OpenInterface call with the same bGenTL; the interface itself closes only when no
// other counter holds it. With bCloseDevices the cameras of the interface are closed first, while
// its handle is still open.
uint32_t CGenTLManager::CloseInterface(bool bGenTL, uint32_t nCtiIndex, const char* pInterfaceID,
                                       bool bCloseDevices) {
    if (pInterfaceID == nullptr)
        return ZT_E_INVALID_PARAM;
    if (nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    // This first lookup makes an unknown interface fail before any camera is closed.
    bool bFound = false;
    {
        ScopedLock guard(&m_managerLock);
        bFound = FindInterface(nCtiIndex, pInterfaceID) != nullptr;
    }
    if (!bFound) {
        ZT_LOG(ZT_LOG_ERROR, "", "Interface not found! CtiIndex[%d], InterfaceID[%s]",
               static_cast<int>(nCtiIndex), pInterfaceID);
        return ZT_E_UNKNOWN;
    }
    if (bCloseDevices)
        CloseDevicesOfInterface(pInterfaceID);
    // Looked up again instead of keeping a pointer from before the cameras were closed, so nothing
    // here depends on the record having survived that call.
    GENTL_INTERFACE_INFO_INTER* pRecord = nullptr;
    {
        ScopedLock guard(&m_managerLock);
        pRecord = FindInterface(nCtiIndex, pInterfaceID);
    }
    if (pRecord == nullptr)
        return ZT_E_UNKNOWN;
    return CloseInterfaceInter(bGenTL, false, pRecord);
}

// Copies one field of an interface record, selected by nInfoType from 0 to 5. On entry *pSize is
// the room in pBuffer, on return the size of the field. Nothing is refreshed: the data is that of
// the last full read-out.
uint32_t CGenTLManager::GetInterfaceExtralInfo(const ZT_GENTL_IF_INFO* pInfo, uint32_t nInfoType,
                                               uint8_t* pBuffer, uint32_t* pSize) {
    if (pInfo == nullptr || pBuffer == nullptr || pSize == nullptr)
        return ZT_E_INVALID_PARAM;
    const std::string strID(FieldView(pInfo->chInterfaceID, sizeof(pInfo->chInterfaceID)));
    if (pInfo->nCtiIndex >= kGenTLMaxCti)
        return ZT_E_INVALID_PARAM;
    ScopedLock ctiGuard(GetCtiLock(pInfo->nCtiIndex));
    ScopedLock guard(&m_managerLock);
    if (m_interfaces.find(pInfo->nCtiIndex) == m_interfaces.end())
        return ZT_E_INVALID_PARAM;
    const GENTL_INTERFACE_INFO_INTER* pRecord = FindInterface(pInfo->nCtiIndex, strID.c_str());
    if (pRecord == nullptr)
        return ZT_E_INVALID_PARAM;
    const void* pData = nullptr;
    uint32_t nLength = 0;
    switch (nInfoType) {
        case 0:
            pData = &pRecord->nPCIEInfo;
            nLength = sizeof(pRecord->nPCIEInfo);
            break;
        case 1:
            pData = pRecord->chModelName;
            nLength = sizeof(pRecord->chModelName);
            break;
        case 2:
            pData = pRecord->chSerialNumber;
            nLength = sizeof(pRecord->chSerialNumber);
            break;
        case 3:
            pData = pRecord->chVersion;
            nLength = sizeof(pRecord->chVersion);
            break;
        case 4:
            pData = pRecord->chManufacturer;
            nLength = sizeof(pRecord->chManufacturer);
            break;
        case 5:
            pData = pRecord->chUserDefinedName;
            nLength = sizeof(pRecord->chUserDefinedName);
            break;
        default:
            return ZT_E_INVALID_PARAM;
    }
    // With too little room the needed size is reported and the buffer is left alone, so a caller
    // can pass a *pSize of 0 with a non-null buffer, read the size back and call again. Text
    // fields count with their full array size, not the length of the text.
    if (*pSize < nLength) {
        *pSize = nLength;
        return ZT_E_OVERFLOW;
    }
    *pSize = nLength;
    memcpy(pBuffer, pData, nLength);
    return ZT_OK;
}

// Searches the producers in ascending index order, so if two of them use the same interface ID the
// lower index wins. The handle returned is null when the interface is known but not open.
uint32_t CGenTLManager::GetCtiIndexByInterfaceID(const char* pInterfaceID, uint32_t* pCtiIndex,
                                                 IF_HANDLE* phInterface) {
    if (pInterfaceID == nullptr || pCtiIndex == nullptr || phInterface == nullptr)
        return ZT_E_INVALID_PARAM;
    bool bFound = ForEachCti([&](uint32_t nIndex) {
        GENTL_INTERFACE_INFO_INTER* pRecord = FindInterface(nIndex, pInterfaceID);
        if (pRecord == nullptr)
            return false;
        // ForEachCti already holds the producer's lock and the manager lock, so taking the
        // record's lock last keeps the lock order.
        ScopedLock recordGuard(pRecord->pLock);
        *pCtiIndex = pRecord->nCtiIndex;
        *phInterface = pRecord->hInterface;
        return true;
    });
    return bFound ? ZT_OK : ZT_E_INVALID_PARAM;
}

bool CGenTLManager::GetInterfaceRecord(uint32_t nCtiIndex, const char* pInterfaceID,
                                       GENTL_INTERFACE_INFO_INTER* pOut) {
    if (pInterfaceID == nullptr || pOut == nullptr)
        return false;
    if (nCtiIndex >= kGenTLMaxCti)
        return false;
    ScopedLock ctiGuard(GetCtiLock(nCtiIndex));
    ScopedLock guard(&m_managerLock);
    // The caller's copy includes the pLock pointer and the handle as plain values. Both still
    // belong to the record in the map, so the copy must not be used to free or close them, and
    // they may go stale once the producer's lock is released.
    const GENTL_INTERFACE_INFO_INTER* pRecord = FindInterface(nCtiIndex, pInterfaceID);
    if (pRecord == nullptr)
        return false;
    *pOut = *pRecord;
    return true;
}

// The list stores the bare pointer and does not own the object, so the object has to report its
// closing before it is destroyed. ZT_OK comes back whether or not the list changed.
uint32_t CGenTLManager::GenTLInterfaceOpend(IGenTLOpenInterface* pInterface) {
    if (pInterface == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_listLock);
    if (AddOpenObject(m_openInterfaces, pInterface))
        ZT_LOG(ZT_LOG_DEBUG, pInterface->GetInterfaceID().c_str(), "Add interface to list");
    return ZT_OK;
}

// The object must still be alive here, since its ID is read for the log after it has left the
// list.
uint32_t CGenTLManager::GenTLInterfaceClosed(IGenTLOpenInterface* pInterface) {
    if (pInterface == nullptr)
        return ZT_E_INVALID_PARAM;
    ScopedLock guard(&m_listLock);
    if (RemoveOpenObject(m_openInterfaces, pInterface))
        ZT_LOG(ZT_LOG_DEBUG, pInterface->GetInterfaceID().c_str(), "Remove interface from list");
    return ZT_OK;
}

// The pointer returned is good only while the caller keeps the producer's lock, as a refresh
// failure or an unload deletes records. A null ID, an index without records and an unknown ID all
// give null. Interfaces that the last read-out no longer reported are still found.
GENTL_INTERFACE_INFO_INTER* CGenTLManager::FindInterface(uint32_t nCtiIndex,
                                                         const char* pInterfaceID) {
    if (pInterfaceID == nullptr)
        return nullptr;
    auto it = m_interfaces.find(nCtiIndex);
    if (it == m_interfaces.end())
        return nullptr;
    for (GENTL_INTERFACE_INFO_INTER* pRecord : it->second)
        if (FieldEquals(pRecord->chInterfaceID, pInterfaceID))
            return pRecord;
    return nullptr;
}

}  // namespace nsTessaro
