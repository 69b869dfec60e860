/*
 * Carries register reads and writes to the transport a port is bound to. An access loads the bound
 * handle or client once, answers ZT_E_BAD_STATE when there is none, refuses a negative length, and
 * then passes address and length on as unsigned values. The GigE port adds a lost flag, tested
 * before an access and possibly set after a failed one, and puts short reads back into wire order.
 * Binding and unbinding only swap atomic values; nothing is opened or closed here.
 */
#include "Modules/GenICam/DevicePorts.h"

#include <cstring>

#include "Modules/LoadLibrary/CamLLoadLibrary.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GigELoadLibrary.h"
#include "Modules/LoadLibrary/U3VLoadLibrary.h"
#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

namespace {

// GenApi never asks for a negative length; a direct caller that does gets a clear refusal
// instead of a huge unsigned length at the transport.
inline bool BadLength(int64_t nLength) {
    return nLength < 0;
}

// Keeps the bit pattern, so an address with its top bit set, which arrives as a negative number,
// comes out right: -1 becomes 0xFFFFFFFFFFFFFFFF. Lengths must pass BadLength first.
inline uint64_t U64(int64_t n) {
    return static_cast<uint64_t>(n);
}

}  // namespace

// ---- GigE Vision ----

uint32_t CGigEDevicePort::SetHandle(void* hHandle) {
    // The new handle goes in before the flag is cleared. In between, an access answers ZT_E_COMM;
    // the other order would let it through to the old, lost handle.
    m_hHandle.store(hHandle);
    m_bLost.store(false);
    return ZT_OK;
}

uint32_t CGigEDevicePort::ResetHandle() {
    // The lost flag stays as it is. Usable tests the handle first, so the answer is now
    // ZT_E_BAD_STATE even for a lost device.
    m_hHandle.store(nullptr);
    return ZT_OK;
}

void CGigEDevicePort::MarkDeviceLost() {
    // exchange returns the old value, so when two threads fail together only the one that saw
    // false calls the listener. The flag is set even without a listener.
    if (!m_bLost.exchange(true) && m_pListener != nullptr) {
        m_pListener->OnDeviceLost();
    }
}

void* CGigEDevicePort::Usable(uint32_t* pStatus) const {
    void* hHandle = m_hHandle.load();
    *pStatus = hHandle == nullptr ? ZT_E_BAD_STATE : m_bLost.load() ? ZT_E_COMM : ZT_OK;
    return *pStatus == ZT_OK ? hHandle : nullptr;
}

// Returns nStatus unchanged. The connection is tested only after a failure, so successful accesses
// cost no extra call, and a failure on a live connection leaves the port usable.
uint32_t CGigEDevicePort::Checked(void* hHandle, uint32_t nStatus) {
    // A library without the connection test cannot say: the device is not taken for lost.
    if (nStatus != ZT_OK && nStatus != ZT_E_NOT_LOADED &&
        g_pZT_GEV_IsDeviceConnected.load() != nullptr && !ZT_GEV_IsDeviceConnected(hHandle)) {
        MarkDeviceLost();
    }
    return nStatus;
}

uint32_t CGigEDevicePort::ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) {
    uint32_t nRet = ZT_OK;
    void* hHandle = Usable(&nRet);
    if (hHandle == nullptr)
        return nRet;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    // Blocks above 4 bytes are handed over as the library delivers them; only the register read
    // below needs the swap.
    if (nLength > 4)
        return Checked(hHandle, ZT_GEV_ReadMem(hHandle, pBuffer, U64(nAddress), U64(nLength)));
    // Tested after the handle, so an empty read on an unbound or lost port still reports that
    // state.
    if (nLength == 0)
        return ZT_OK;  // nothing to copy
    uint32_t nValue = 0;
    nRet = Checked(hHandle, ZT_GEV_ReadReg(hHandle, &nValue, U64(nAddress), U64(nLength)));
    if (nRet != ZT_OK)
        return nRet;
    // On a little-endian host, wire bytes 12 34 56 78 arrive as the number 0x12345678, stored as
    // 78 56 34 12; the swap restores 12 34 56 78. nLength is 1 to 4 here, so the copy stays inside
    // nValue, and pBuffer is written only after a successful read.
    nValue = __builtin_bswap32(nValue);
    std::memcpy(pBuffer, &nValue, static_cast<size_t>(nLength));
    return ZT_OK;
}

uint32_t CGigEDevicePort::WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) {
    uint32_t nRet = ZT_OK;
    void* hHandle = Usable(&nRet);
    if (hHandle == nullptr)
        return nRet;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    // Unlike the short read, nothing is swapped here: the library gets the caller's bytes by
    // pointer. A zero length also takes this branch.
    if (nLength <= 4)
        return Checked(hHandle, ZT_GEV_WriteReg(hHandle, pBuffer, U64(nAddress), U64(nLength)));
    return Checked(hHandle, ZT_GEV_WriteMem(hHandle, pBuffer, U64(nAddress), U64(nLength)));
}

// Uses the block read at every length, so the 4-byte split, the swap and the zero-length shortcut
// of ReadMem do not apply.
uint32_t CGigEDevicePort::ReadMemDirect(void* pBuffer, int64_t nAddress, int64_t nLength) {
    uint32_t nRet = ZT_OK;
    void* hHandle = Usable(&nRet);
    if (hHandle == nullptr)
        return nRet;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    return Checked(hHandle, ZT_GEV_ReadMem(hHandle, pBuffer, U64(nAddress), U64(nLength)));
}

// ---- one transport handle: USB3 Vision and Camera Link ----

uint32_t CHandleDevicePort::SetHandle(void* hHandle) {
    m_hHandle.store(hHandle);
    return ZT_OK;
}

uint32_t CHandleDevicePort::ResetHandle() {
    m_hHandle.store(nullptr);
    return ZT_OK;
}

// The derived port supplies the library entry, whose signature must match ReadEntry. Its status
// goes back unchanged, and no lost state is kept as on GigE.
uint32_t CHandleDevicePort::ReadThrough(ReadEntry pRead, void* pBuffer, int64_t nAddress,
                                        int64_t nLength) {
    void* hHandle = m_hHandle.load();
    if (hHandle == nullptr)
        return ZT_E_BAD_STATE;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    return pRead(hHandle, pBuffer, U64(nAddress), U64(nLength));
}

// Same checks in the same order as ReadThrough; a zero length is passed on to the entry.
uint32_t CHandleDevicePort::WriteThrough(WriteEntry pWrite, const void* pBuffer, int64_t nAddress,
                                         int64_t nLength) {
    void* hHandle = m_hHandle.load();
    if (hHandle == nullptr)
        return ZT_E_BAD_STATE;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    return pWrite(hHandle, pBuffer, U64(nAddress), U64(nLength));
}

uint32_t CU3VDevicePort::ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) {
    return ReadThrough(&ZT_U3V_ReadMem, pBuffer, nAddress, nLength);
}

uint32_t CU3VDevicePort::WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) {
    return WriteThrough(&ZT_U3V_WriteMem, pBuffer, nAddress, nLength);
}

uint32_t CCamLDevicePort::ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) {
    return ReadThrough(&ZT_CamL_ReadMem, pBuffer, nAddress, nLength);
}

uint32_t CCamLDevicePort::WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) {
    return WriteThrough(&ZT_CamL_WriteMem, pBuffer, nAddress, nLength);
}

// ---- GenTL ----

uint32_t CGenTLDevicePort::SetHandle(uint32_t nCtiIndex, void* hPort) {
    // Index first, then port. Readers load them in the same order, so one racing with a bind from
    // the unbound state finds either a missing half, and refuses, or the full pair.
    m_nCtiIndex.store(nCtiIndex);
    m_hPort.store(hPort);
    return ZT_OK;
}

uint32_t CGenTLDevicePort::ResetHandle() {
    m_nCtiIndex.store(kNoProducer);
    m_hPort.store(nullptr);
    return ZT_OK;
}

uint32_t CGenTLDevicePort::ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) {
    const uint32_t nCtiIndex = m_nCtiIndex.load();
    void* hPort = m_hPort.load();
    if (nCtiIndex == kNoProducer || hPort == nullptr)
        return ZT_E_BAD_STATE;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    // The producer call takes the size by address, hence the local; the caller gets only the
    // status.
    size_t nSize = static_cast<size_t>(nLength);
    return CGenTLLibrary::GetInstance()->GCReadPort(nCtiIndex, hPort, U64(nAddress), pBuffer,
                                                    &nSize);
}

uint32_t CGenTLDevicePort::WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) {
    const uint32_t nCtiIndex = m_nCtiIndex.load();
    void* hPort = m_hPort.load();
    if (nCtiIndex == kNoProducer || hPort == nullptr)
        return ZT_E_BAD_STATE;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    size_t nSize = static_cast<size_t>(nLength);
    return CGenTLLibrary::GetInstance()->GCWritePort(nCtiIndex, hPort, U64(nAddress), pBuffer,
                                                     &nSize);
}

// ---- debug pipe ----

uint32_t CDebugDevicePort::SetHandle(IPipeRegisterClient* pClient) {
    // The pointer is borrowed, so the client must outlive any access that has loaded it. Passing
    // null has the same effect as ResetHandle.
    m_pClient.store(pClient);
    return ZT_OK;
}

uint32_t CDebugDevicePort::ResetHandle() {
    m_pClient.store(nullptr);
    return ZT_OK;
}

uint32_t CDebugDevicePort::ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) {
    IPipeRegisterClient* pClient = m_pClient.load();
    if (pClient == nullptr)
        return ZT_E_BAD_STATE;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    // Uses the pointer tested above, so a ResetHandle in between cannot turn it null. Bytes are
    // passed on without any swap here.
    return pClient->PIPE_ReadMem(pBuffer, U64(nAddress), U64(nLength));
}

uint32_t CDebugDevicePort::WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) {
    IPipeRegisterClient* pClient = m_pClient.load();
    if (pClient == nullptr)
        return ZT_E_BAD_STATE;
    if (BadLength(nLength))
        return ZT_E_INVALID_PARAM;
    return pClient->PIPE_WriteMem(pBuffer, U64(nAddress), U64(nLength));
}

}  // namespace nsTessaro
