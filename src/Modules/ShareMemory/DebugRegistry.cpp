/*
 * Lets separate processes agree on which debug tools are running and which process controls or
 * debugs each camera. The public operations differ mainly in the lambda they hand to Transact,
 * which edits private copies of the two regions and sets bChanged when the table must be
 * rewritten. The lambdas rely on m_lock being held, because all operations of one object share the
 * same two buffers. A tool that registers keeps its table handle for later transactions, while
 * other callers open the table for each one. Boolean answers count only if the whole transaction
 * succeeded.
 */
#include "Modules/ShareMemory/DebugRegistry.h"

#include <string.h>

#include <new>

#include "Modules/Base/Common.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 2 give 4294967298.
uint64_t StartTime(uint32_t nLow, uint32_t nHigh) {
    return (static_cast<uint64_t>(nHigh) << 32) | nLow;
}

// Id 0 marks an empty entry, as SetEntry writes it, and is answered without asking the system.
bool IsAlive(uint32_t nProcessId, uint32_t nLow, uint32_t nHigh) {
    return nProcessId != 0 && IsProcessInstanceAlive(nProcessId, StartTime(nLow, nHigh));
}

// The start time is compared too because the system reuses process ids: a later process with the
// same id must not pass for this one.
bool IsSelf(const DebugProcessIdentity& self, uint32_t nProcessId, uint32_t nLow, uint32_t nHigh) {
    return nProcessId == self.nProcessId && StartTime(nLow, nHigh) == self.nStartTime;
}

// Writes the whole entry: id, the name field to its end, the start time.
void SetEntry(const DebugProcessIdentity* pWho, uint32_t* pId, char (&szName)[kDebugNameSize],
              uint32_t* pLow, uint32_t* pHigh) {
    // Clearing the field first keeps the tail of a longer, earlier name out of the shared table.
    memset(szName, 0, sizeof(szName));
    // A null identity empties the entry, and IsAlive then reports it as not alive, which makes it
    // free to take.
    if (pWho == nullptr) {
        *pId = *pLow = *pHigh = 0;
        return;
    }
    *pId = pWho->nProcessId;
    SafeStrCopy(szName, sizeof(szName), pWho->szName);
    *pLow = static_cast<uint32_t>(pWho->nStartTime);
    *pHigh = static_cast<uint32_t>(pWho->nStartTime >> 32);
}

// Bounded: a record's field need not be terminated.
bool SerialIs(const DebugCameraRecord& rec, const char* pSerial) {
    // As n is below 64, the comparison reaches the terminator of pSerial, so the match is exact:
    // "AB" does not match a stored "ABC". The limit stops the read at the end of the record's
    // field.
    size_t n = strlen(pSerial);
    return n < kDebugSerialSize && strncmp(rec.szSerialNum, pSerial, kDebugSerialSize) == 0;
}

// The longest serial accepted has 63 characters, leaving room for the terminator. Public
// operations call this before taking any lock.
bool SerialFits(const char* pSerial) {
    return pSerial != nullptr && strlen(pSerial) < kDebugSerialSize;
}

bool CtrlAlive(const DebugCameraRecord& r) {
    return IsAlive(r.nCtrlProcessId, r.nCtrlStartTimeLow, r.nCtrlStartTimeHigh);
}
bool DebugAlive(const DebugCameraRecord& r) {
    return IsAlive(r.nDebugProcessId, r.nDebugStartTimeLow, r.nDebugStartTimeHigh);
}
bool DebugIsSelf(const DebugProcessIdentity& self, const DebugCameraRecord& r) {
    return IsSelf(self, r.nDebugProcessId, r.nDebugStartTimeLow, r.nDebugStartTimeHigh);
}
void SetCtrl(DebugCameraRecord& r, const DebugProcessIdentity* p) {
    SetEntry(p, &r.nCtrlProcessId, r.szCtrlProcessName, &r.nCtrlStartTimeLow,
             &r.nCtrlStartTimeHigh);
}
void SetDebug(DebugCameraRecord& r, const DebugProcessIdentity* p) {
    SetEntry(p, &r.nDebugProcessId, r.szDebugProcessName, &r.nDebugStartTimeLow,
             &r.nDebugStartTimeHigh);
}

// Keeps the records for which keep() holds, in order; returns how many were dropped.
template <typename Rec, typename Keep>
uint32_t Compact(Rec* pRecords, uint32_t& nCount, Keep keep) {
    // With records A, B, C and B rejected, A stays, C moves to index 1, the count becomes 2 and 1
    // is returned. The slot beyond the new count keeps its old bytes. keep() runs exactly once per
    // record, so callers may also collect facts or log in it.
    uint32_t nKept = 0;
    for (uint32_t i = 0; i < nCount; ++i)
        if (keep(pRecords[i])) {
            // Skipping the copy onto itself also avoids calling memcpy with overlapping ranges,
            // which is undefined.
            if (nKept != i)
                memcpy(&pRecords[nKept], &pRecords[i], sizeof(Rec));
            ++nKept;
        }
    uint32_t nDropped = nCount - nKept;
    nCount = nKept;
    return nDropped;
}

}  // namespace

ZT_STATUS GetCurrentDebugIdentity(DebugProcessIdentity* pIdentity) {
    if (pIdentity == nullptr)
        return ZT_E_INVALID_PARAM;
    *pIdentity = DebugProcessIdentity();
    // The id has to be known first, because the start time is looked up by it.
    ZT_STATUS nRet =
        GetCurrentProcessInfo(pIdentity->szName, sizeof(pIdentity->szName), &pIdentity->nProcessId);
    if (nRet != ZT_OK)
        return nRet;
    return GetProcessStartTime(pIdentity->nProcessId, &pIdentity->nStartTime) ? ZT_OK
                                                                              : ZT_E_NO_RESOURCE;
}

// The records of both regions, in the object's buffers.
struct CDebugRegistry::Regions {
    // Both pointers refer to the object's buffers and are valid for one transaction; the next one
    // overwrites them.
    DebugProcessRecord* pProcesses;
    uint32_t nProcesses;
    DebugCameraRecord* pCameras;
    uint32_t nCameras;
    bool bChanged;  // write both regions back

    // The limits come from the buffer, not the table file: 1048576 / 276 gives 3799 process
    // records, and 1048576 / 604 gives 1736 cameras.
    static constexpr uint32_t kMaxProcesses = kDebugRegionBufferSize / sizeof(DebugProcessRecord);
    static constexpr uint32_t kMaxCameras = kDebugRegionBufferSize / sizeof(DebugCameraRecord);
};

// Only the pointer is kept, so the name must outlive the object. A failure to read the identity is
// stored, and every transaction then returns it.
CDebugRegistry::CDebugRegistry(const char* pTableName) : m_pTableName(pTableName) {
    m_nIdentityStatus = GetCurrentDebugIdentity(&m_self);
}

CDebugRegistry::~CDebugRegistry() {
    // Closes a table handle that is still held; without one this does nothing.
    UnregisterDebugTool();
}

ZT_STATUS CDebugRegistry::EnsureBuffers() {
    // Each buffer is tested on its own, so a call after a partial failure allocates just the
    // missing one.
    if (!m_pProcessBuffer)
        m_pProcessBuffer.reset(new (std::nothrow) uint8_t[kDebugRegionBufferSize]);
    if (!m_pCameraBuffer)
        m_pCameraBuffer.reset(new (std::nothrow) uint8_t[kDebugRegionBufferSize]);
    if (m_pProcessBuffer && m_pCameraBuffer)
        return ZT_OK;
    ZT_LOG(ZT_LOG_ERROR, "", " malloc [%d  failed ]", static_cast<int>(kDebugRegionBufferSize));
    return ZT_E_NO_RESOURCE;
}

// The caller must hold m_lock. The result is the status of fn, or an error when a step around it
// failed; pWhat is used in log lines.
template <typename Fn>
ZT_STATUS CDebugRegistry::Transact(const char* pWhat, Fn fn) {
    if (m_nIdentityStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "GetCurrentProcessInfo  failed [%#x].", m_nIdentityStatus);
        return m_nIdentityStatus;
    }
    if (EnsureBuffers() != ZT_OK)
        return ZT_E_NO_RESOURCE;
    // A registered tool reuses its held handle. Otherwise the handle opened here belongs to this
    // call and is closed at the end.
    ZT_SM_HANDLE hTable = m_hHeld;
    // No table means no debug tool: not worth a log line.
    if (hTable == nullptr && ZT_SM_OpenServer(&hTable, m_pTableName) != ZT_SM_OK)
        return ZT_E_NO_RESOURCE;
    // This is the result when the lock or the read fails, so those branches just log and fall
    // through to the cleanup.
    ZT_STATUS nRet = ZT_E_NO_RESOURCE;
    int32_t nSm = ZT_SM_Lock(hTable);
    if (nSm != ZT_SM_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "%s: Share Memory Lock  failed [%d].", pWhat, nSm);
    } else {
        // Both buffers are cleared so that no records from the previous transaction remain behind
        // the data read now.
        memset(m_pProcessBuffer.get(), 0, kDebugRegionBufferSize);
        memset(m_pCameraBuffer.get(), 0, kDebugRegionBufferSize);
        ZT_SM_DATA data = {m_pProcessBuffer.get(), kDebugRegionBufferSize, 0,
                           m_pCameraBuffer.get(),  kDebugRegionBufferSize, 0};
        nSm = ZT_SM_Read(hTable, &data);
        if (nSm != ZT_SM_OK) {
            ZT_LOG(ZT_LOG_ERROR, "", "%s: Share Memory Read  failed [%d].", pWhat, nSm);
        } else {
            // The division drops an incomplete record at the end: 600 bytes of process data count
            // as 2 records, or 552 bytes.
            Regions r = {reinterpret_cast<DebugProcessRecord*>(m_pProcessBuffer.get()),
                         data.nRegion1LengthOut / static_cast<uint32_t>(sizeof(DebugProcessRecord)),
                         reinterpret_cast<DebugCameraRecord*>(m_pCameraBuffer.get()),
                         data.nRegion2LengthOut / static_cast<uint32_t>(sizeof(DebugCameraRecord)),
                         false};
            // fn works on the private copy, so returning an error discards all its edits and
            // leaves the table as it was.
            nRet = fn(r);
            if (nRet == ZT_OK && r.bChanged) {
                // Both regions are written even if one changed, and their lengths follow from the
                // counts. Dropping one of three process records therefore shortens that region
                // from 828 to 552 bytes.
                ZT_SM_DATA out = {m_pProcessBuffer.get(),
                                  r.nProcesses * static_cast<uint32_t>(sizeof(DebugProcessRecord)),
                                  0,
                                  m_pCameraBuffer.get(),
                                  r.nCameras * static_cast<uint32_t>(sizeof(DebugCameraRecord)),
                                  0};
                nSm = ZT_SM_Write(hTable, &out);
                if (nSm != ZT_SM_OK) {
                    ZT_LOG(ZT_LOG_ERROR, "", "%s: Share Memory Write  failed [%d].", pWhat, nSm);
                    nRet = ZT_E_NO_RESOURCE;
                }
            }
        }
        // Reached on every path after a successful lock, and before the handle is closed, so other
        // processes are not kept waiting.
        ZT_SM_UnLock(hTable);
    }
    // A held handle must survive the transaction; closing it here would leave m_hHeld dangling.
    if (hTable != m_hHeld)
        ZT_SM_DestoryServer(hTable);
    return nRet;
}

ZT_STATUS CDebugRegistry::RegisterDebugTool() {
    ScopedLock lock(&m_lock);
    // Checked before the table is created, so a process without a usable identity does not create
    // one.
    if (m_nIdentityStatus != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "GetCurrentProcessInfo  failed [%#x].", m_nIdentityStatus);
        return m_nIdentityStatus;
    }
    // A repeated call keeps the handle and goes through the cleanup again. The handle must exist
    // before Transact, which would otherwise try to open the table itself.
    if (m_hHeld == nullptr) {
        int32_t nSm = ZT_SM_CreateServer(&m_hHeld, m_pTableName);
        if (nSm != ZT_SM_OK) {
            ZT_LOG(ZT_LOG_ERROR, "", "Create Share Memory Server  failed [%d].", nSm);
            ZT_LOG(ZT_LOG_ERROR, "", "InitDebugTool  Failed. nRet[%#x].", ZT_E_NO_RESOURCE);
            return ZT_E_NO_RESOURCE;
        }
    }
    ZT_STATUS nRet = Transact("InitDebugTool", [this](Regions& r) -> ZT_STATUS {
        bool bListed = false;
        r.bChanged =
            0 != Compact(r.pProcesses, r.nProcesses, [&](const DebugProcessRecord& rec) {
                // The cleanup pass also looks for this process's own record, which saves a second
                // loop and prevents a duplicate entry.
                if (IsSelf(m_self, rec.nProcessId, rec.nStartTimeLow, rec.nStartTimeHigh))
                    bListed = true;
                if (IsAlive(rec.nProcessId, rec.nStartTimeLow, rec.nStartTimeHigh))
                    return true;
                ZT_LOG(ZT_LOG_TRACE, "", "InitDebugTool Porcess[%.*s] ID[%d] not exist, remove it.",
                       static_cast<int>(kDebugNameSize), rec.szProcessName,
                       static_cast<int>(rec.nProcessId));
                return false;
            });
        if (!bListed) {
            // Tested after the cleanup, so dead records do not use up room. If the region is still
            // full, the error also discards the removals.
            if (r.nProcesses >= Regions::kMaxProcesses)
                return ZT_E_NO_RESOURCE;
            DebugProcessRecord& rec = r.pProcesses[r.nProcesses++];
            // The slot may still hold bytes of a record that Compact moved or dropped, so it is
            // cleared, reserved bytes included.
            memset(&rec, 0, sizeof(rec));
            SetEntry(&m_self, &rec.nProcessId, rec.szProcessName, &rec.nStartTimeLow,
                     &rec.nStartTimeHigh);
            r.bChanged = true;
        }
        for (uint32_t i = 0; i < r.nProcesses; ++i)
            ZT_LOG(ZT_LOG_TRACE, "", "ShareMemory exist: Porcess[%.*s] ID[%d].",
                   static_cast<int>(kDebugNameSize), r.pProcesses[i].szProcessName,
                   static_cast<int>(r.pProcesses[i].nProcessId));
        return ZT_OK;
    });
    // Any failure gives up the handle, even one held since an earlier successful call, so
    // afterwards the object is not registered. The caller gets ZT_E_NO_RESOURCE whatever the inner
    // status was.
    if (nRet != ZT_OK) {
        ZT_LOG(ZT_LOG_ERROR, "", "InitDebugTool  Failed. nRet[%#x].", ZT_E_NO_RESOURCE);
        ZT_SM_DestoryServer(m_hHeld);
        m_hHeld = nullptr;
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

void CDebugRegistry::UnregisterDebugTool() {
    ScopedLock lock(&m_lock);
    // Makes repeated calls harmless, including the one from the destructor after an explicit call.
    if (m_hHeld == nullptr)
        return;
    ZT_SM_DestoryServer(m_hHeld);
    m_hHeld = nullptr;
}

bool CDebugRegistry::ExistDebugTool() {
    ScopedLock lock(&m_lock);
    bool bExist = false;
    ZT_STATUS nRet = Transact("bExistDebugTool", [&](Regions& r) -> ZT_STATUS {
        // The table is rewritten just when a dead record was dropped, so an ordinary query leaves
        // it unwritten.
        r.bChanged =
            0 != Compact(r.pProcesses, r.nProcesses, [](const DebugProcessRecord& rec) {
                if (IsAlive(rec.nProcessId, rec.nStartTimeLow, rec.nStartTimeHigh))
                    return true;
                ZT_LOG(ZT_LOG_TRACE, "",
                       "bExistDebugTool delete invalid szProcessName [%.*s] nProcessID[%d].",
                       static_cast<int>(kDebugNameSize), rec.szProcessName,
                       static_cast<int>(rec.nProcessId));
                return false;
            });
        // Any live tool counts, including this process if it has registered itself.
        bExist = r.nProcesses > 0;
        return ZT_OK;
    });
    return nRet == ZT_OK && bExist;
}

ZT_STATUS CDebugRegistry::UpdateCameraInfo(uint32_t nDevType, const char* pSerial,
                                           bool bDebugProcess) {
    if (!SerialFits(pSerial))
        return ZT_E_INVALID_PARAM;
    ScopedLock lock(&m_lock);
    return Transact("UpdateShareMemoryCameraInfo", [&](Regions& r) -> ZT_STATUS {
        bool bMatched = false;
        // There is no early exit: all records with this type and serial are brought up to date.
        for (uint32_t i = 0; i < r.nCameras; ++i) {
            DebugCameraRecord& rec = r.pCameras[i];
            if (rec.nDevType != nDevType || !SerialIs(rec, pSerial))
                continue;
            bMatched = true;
            // A living controller keeps its entry, so a second process that publishes the same
            // camera does not displace it.
            if (!CtrlAlive(rec))
                SetCtrl(rec, &m_self);
            // A dead or empty debug entry is replaced by this process or cleared, depending on
            // bDebugProcess; a living tool keeps its claim.
            if (!DebugAlive(rec))
                SetDebug(rec, bDebugProcess ? &m_self : nullptr);
            r.bChanged = true;
        }
        if (bMatched)
            return ZT_OK;
        // Without a match a record is appended, and a full region refuses the camera without
        // changing the table.
        if (r.nCameras >= Regions::kMaxCameras)
            return ZT_E_NO_RESOURCE;
        DebugCameraRecord& rec = r.pCameras[r.nCameras++];
        memset(&rec, 0, sizeof(rec));
        rec.nDevType = nDevType;
        SafeStrCopy(rec.szSerialNum, sizeof(rec.szSerialNum), pSerial);
        SetCtrl(rec, &m_self);
        SetDebug(rec, bDebugProcess ? &m_self : nullptr);
        r.bChanged = true;
        return ZT_OK;
    });
}

ZT_STATUS CDebugRegistry::RemoveCameraInfo(uint32_t nDevType, const char* pSerial) {
    if (!SerialFits(pSerial))
        return ZT_E_INVALID_PARAM;
    ScopedLock lock(&m_lock);
    return Transact("RemoveCameraInfoToShareMemory", [&](Regions& r) -> ZT_STATUS {
        // A record is dropped when type, serial and controller all match. The same camera
        // controlled by another process stays listed, and a dropped record takes its debug claim
        // with it.
        r.bChanged = 0 != Compact(r.pCameras, r.nCameras, [&](const DebugCameraRecord& rec) {
                         if (rec.nDevType != nDevType || !SerialIs(rec, pSerial) ||
                             !IsSelf(m_self, rec.nCtrlProcessId, rec.nCtrlStartTimeLow,
                                     rec.nCtrlStartTimeHigh))
                             return true;
                         ZT_LOG(ZT_LOG_ERROR, "",
                                "nDevType[%d]  szSerialNum[%s] close ,delete it from list.",
                                static_cast<int>(nDevType), pSerial);
                         return false;
                     });
        return ZT_OK;
    });
}

bool CDebugRegistry::ClaimCamera(const char* pSerial) {
    if (!SerialFits(pSerial))
        return false;
    ScopedLock lock(&m_lock);
    bool bClaimed = false;
    ZT_STATUS nRet = Transact("CanBeOpenByCurrentDebugTool", [&](Regions& r) -> ZT_STATUS {
        for (uint32_t i = 0; i < r.nCameras; ++i) {
            DebugCameraRecord& rec = r.pCameras[i];
            // The device type is not compared. This process's own claim counts as living too, so
            // claiming the same record a second time finds nothing to take.
            if (!SerialIs(rec, pSerial) || !CtrlAlive(rec) || DebugAlive(rec))
                continue;
            SetDebug(rec, &m_self);
            // The flag is set before the table is written, so it is provisional until the status
            // is checked after Transact.
            bClaimed = r.bChanged = true;
            break;
        }
        return ZT_OK;
    });
    // If the write failed, other processes cannot see the claim, so it must not be reported as
    // made.
    bClaimed = bClaimed && nRet == ZT_OK;
    ZT_LOG(ZT_LOG_INFO, "", "CanBeOpenByCurrentDebugTool end, bCanBeOpen[%d], nRet[0x%x]",
           bClaimed ? 1 : 0, nRet);
    return bClaimed;
}

bool CDebugRegistry::IsHeldByOther(const char* pSerial) {
    // An empty serial would match any record whose serial field is empty, so it is answered
    // without a lookup.
    if (!SerialFits(pSerial) || pSerial[0] == '\0')
        return false;
    ScopedLock lock(&m_lock);
    bool bHeld = false;
    ZT_STATUS nRet = Transact("IsHeldByOther", [&](Regions& r) -> ZT_STATUS {
        // The search stops at the first match. It leaves bChanged false, so nothing is written.
        for (uint32_t i = 0; i < r.nCameras && !bHeld; ++i) {
            const DebugCameraRecord& rec = r.pCameras[i];
            bHeld =
                SerialIs(rec, pSerial) && CtrlAlive(rec) &&
                !IsSelf(m_self, rec.nCtrlProcessId, rec.nCtrlStartTimeLow, rec.nCtrlStartTimeHigh);
        }
        return ZT_OK;
    });
    return nRet == ZT_OK && bHeld;
}

bool CDebugRegistry::ReleaseCamera(const char* pSerial) {
    if (!SerialFits(pSerial))
        return false;
    ScopedLock lock(&m_lock);
    bool bReleased = false;
    ZT_STATUS nRet = Transact("CanBeCloseByCurrentDebugTool", [&](Regions& r) -> ZT_STATUS {
        for (uint32_t i = 0; i < r.nCameras; ++i) {
            DebugCameraRecord& rec = r.pCameras[i];
            // Only the claimant can release. The controller is not checked, so a claim can still
            // be given up after the owner has ended.
            if (!SerialIs(rec, pSerial) || !DebugIsSelf(m_self, rec))
                continue;
            // The emptied entry counts as not alive, which lets ClaimCamera give the camera to
            // another tool while its controller lives.
            SetDebug(rec, nullptr);
            bReleased = r.bChanged = true;
            break;
        }
        return ZT_OK;
    });
    bReleased = bReleased && nRet == ZT_OK;
    ZT_LOG(ZT_LOG_INFO, "", "CanBeCloseByCurrentDebugTool end, bCanBeClose[%d]", bReleased ? 1 : 0);
    return bReleased;
}

bool CDebugRegistry::ExistOwner(const char* pSerial) {
    if (!SerialFits(pSerial))
        return false;
    ScopedLock lock(&m_lock);
    bool bExist = false;
    ZT_STATUS nRet = Transact("bExistSDK", [&](Regions& r) -> ZT_STATUS {
        // The liveness check comes last, so the system is asked only about a camera that this
        // process has claimed.
        for (uint32_t i = 0; i < r.nCameras && !bExist; ++i)
            bExist = SerialIs(r.pCameras[i], pSerial) && DebugIsSelf(m_self, r.pCameras[i]) &&
                     CtrlAlive(r.pCameras[i]);
        return ZT_OK;
    });
    return nRet == ZT_OK && bExist;
}

}  // namespace nsTessaro
