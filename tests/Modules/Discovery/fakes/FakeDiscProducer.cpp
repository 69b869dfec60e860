// Fake GenTL producer for discovery: interfaces and cameras that a test scripts through the
// ZTTEST_ entries; counts the information commands it answers.
#include <stdio.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/LoadLibrary/GenTL.h"
#include "FakeScript.h"

namespace {

// Answers GenTL calls from a scripted tree: one State holds the interfaces, and each interface
// holds its devices. A test builds the tree through the ZTTEST_ entries; a client then updates the
// interface list, opens an interface by ID, updates its device list and asks for device details.
// Changes are tracked by comparing a generation number with the one last reported, once for the
// interface list and once per interface. The state is guarded by a single mutex that the exported
// entries take, so the helpers that touch it expect it to be held already.
struct Iface {
    FakeProducerInterface info;
    bool bVisible = true;
    std::vector<FakeProducerDevice> devices;
    uint32_t nGeneration = 1;
    uint32_t nReported = 0;
    uint32_t nOpen = 0;
};

struct State {
    std::mutex lock;
    std::vector<Iface> ifaces;  // handles are positions + 1; entries are never removed
    // Starts ahead of nReported, so the first successful update reports a change even with no
    // interface scripted.
    uint32_t nGeneration = 1;
    uint32_t nReported = 0;
    int32_t nUpdateResult = 0;
    bool bAlwaysChanged = false;
    std::map<std::string, uint32_t> counts;
};
State& S() {
    static State s;
    return s;
}
// Its address serves as the one transport layer handle; the TL entries do not check the handle
// they are given.
char g_tl;

// Handle 1 is ifaces[0]; 0 and values past the end give nullptr. The pointer is good only while
// the lock is held, since adding an interface can move the vector's elements.
Iface* FromHandle(IF_HANDLE h) {
    uintptr_t n = reinterpret_cast<uintptr_t>(h);
    if (n == 0 || n > S().ifaces.size())
        return nullptr;
    return &S().ifaces[n - 1];
}
// Interface indexes count only visible entries: with the first of two hidden, the second answers
// to index 0, yet its handle remains 2.
std::vector<Iface*> Visible() {
    std::vector<Iface*> v;
    for (Iface& i : S().ifaces)
        if (i.bVisible)
            v.push_back(&i);
    return v;
}
// Hidden interfaces are found too, so their information can still be read by ID. With duplicate
// IDs the first one wins.
Iface* ById(const char* pID) {
    for (Iface& i : S().ifaces)
        if (strncmp(i.info.chInterfaceID, pID, 64) == 0)
            return &i;
    return nullptr;
}
// Sizes include the terminator when it fits: "ABC" into 10 bytes writes 4 and sets *piSize to 4.
// Into 3 bytes it writes the letters without a terminator and sets 3; into 2 bytes it writes "AB"
// and still succeeds. nWidth bounds the read when a field has no terminator.
GC_ERROR PutText(const char* pText, size_t nWidth, void* pBuffer, size_t* piSize) {
    size_t n = strnlen(pText, nWidth);
    if (*piSize == 0)
        return GC_ERR_BUFFER_TOO_SMALL;
    // Like a producer that fills a buffer whole when the text is as long as the buffer.
    size_t nCopy = n < *piSize ? n + 1 : *piSize;
    memcpy(pBuffer, pText, n < *piSize ? n : *piSize);
    if (n < *piSize)
        static_cast<char*>(pBuffer)[n] = '\0';
    *piSize = nCopy;
    return GC_ERR_SUCCESS;
}
// Unlike text, a value is never cut short: a buffer that is too small gets an error and *piSize is
// left as it was.
GC_ERROR PutValue(const void* pValue, size_t nSize, void* pBuffer, size_t* piSize) {
    if (*piSize < nSize)
        return GC_ERR_BUFFER_TOO_SMALL;
    memcpy(pBuffer, pValue, nSize);
    *piSize = nSize;
    return GC_ERR_SUCCESS;
}
// Takes no lock itself, because its callers already hold the mutex and it is not recursive.
void Count(const std::string& name) {
    ++S().counts[name];
}

}  // namespace

// params is a whole parenthesised parameter list, so its commas do not split the macro's
// arguments.
#define FAKE_STUB(name, params)             \
    FAKE_DISC_EXPORT GC_ERROR name params { \
        return GC_ERR_NOT_IMPLEMENTED;      \
    }

FAKE_DISC_EXPORT GC_ERROR GCInitLib(void) {
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR GCCloseLib(void) {
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR TLOpen(TL_HANDLE* phTL) {
    *phTL = &g_tl;
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR TLClose(TL_HANDLE) {
    return 0;
}

FAKE_DISC_EXPORT GC_ERROR TLUpdateInterfaceList(TL_HANDLE, bool8_t* pbChanged, uint64_t) {
    std::lock_guard<std::mutex> g(S().lock);
    Count("TLUpdateInterfaceList");
    // A scripted failure leaves nReported alone, so a pending change is still reported by the next
    // update that succeeds.
    if (S().nUpdateResult != 0)
        return S().nUpdateResult;
    *pbChanged = S().bAlwaysChanged || S().nGeneration != S().nReported;
    // Adding two interfaces to a fresh state takes nGeneration to 3 against a reported 0, so this
    // update says changed; the next one compares 3 with 3 and does not, unless bAlwaysChanged is
    // set.
    S().nReported = S().nGeneration;
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR TLGetNumInterfaces(TL_HANDLE, uint32_t* pn) {
    std::lock_guard<std::mutex> g(S().lock);
    *pn = static_cast<uint32_t>(Visible().size());
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR TLGetInterfaceID(TL_HANDLE, uint32_t iIndex, char* sID, size_t* piSize) {
    std::lock_guard<std::mutex> g(S().lock);
    std::vector<Iface*> v = Visible();
    if (iIndex >= v.size())
        return GC_ERR_INVALID_INDEX;
    return PutText(v[iIndex]->info.chInterfaceID, 64, sID, piSize);
}
FAKE_DISC_EXPORT GC_ERROR TLGetInterfaceInfo(TL_HANDLE, const char* sIfaceID,
                                             INTERFACE_INFO_CMD iCmd, INFO_DATATYPE* piType,
                                             void* pBuffer, size_t* piSize) {
    std::lock_guard<std::mutex> g(S().lock);
    Count("TLGetInterfaceInfo");
    Iface* p = ById(sIfaceID);
    if (p == nullptr)
        return GC_ERR_INVALID_ID;
    char chText[80];
    uint32_t nValue = 0;
    // Cases that format into chText break out to the PutText at the end; the others answer
    // directly from the script or a constant.
    switch (iCmd) {
        case 1:
            return PutText(p->info.chDisplayName, 64, pBuffer, piSize);
        case 2:
            return PutText(p->info.chTLType, 64, pBuffer, piSize);
        case 1005:
            return PutText(p->info.chModel, 64, pBuffer, piSize);
        case 1001:
            // An interface with the ID "if0" gets the serial number "IFSN-if0".
            snprintf(chText, sizeof(chText), "IFSN-%s", p->info.chInterfaceID);
            break;
        case 1006:
            snprintf(chText, sizeof(chText), "1.0");
            break;
        case 1007:
            snprintf(chText, sizeof(chText), "FakeMaker");
            break;
        // Reported as not available, which a client can tell from the not implemented answer given
        // to unlisted commands.
        case 1008:
            return GC_ERR_NOT_AVAILABLE;
        case 1002:
            nValue = 2;
            return PutValue(&nValue, 4, pBuffer, piSize);
        case 1003:
            nValue = 1;
            return PutValue(&nValue, 4, pBuffer, piSize);
        case 1004:
            nValue = 3;
            return PutValue(&nValue, 4, pBuffer, piSize);
        case 1009:
            return PutValue(&p->info.nNetProtocol, 4, pBuffer, piSize);
        default:
            return GC_ERR_NOT_IMPLEMENTED;
    }
    (void)piType;
    return PutText(chText, sizeof(chText), pBuffer, piSize);
}
FAKE_DISC_EXPORT GC_ERROR TLOpenInterface(TL_HANDLE, const char* sIfaceID, IF_HANDLE* phIface) {
    std::lock_guard<std::mutex> g(S().lock);
    Count("TLOpenInterface");
    // Searches by position rather than with ById, because the handle is the position plus one;
    // that keeps 0 free as the invalid handle.
    for (size_t i = 0; i < S().ifaces.size(); ++i)
        if (strncmp(S().ifaces[i].info.chInterfaceID, sIfaceID, 64) == 0) {
            ++S().ifaces[i].nOpen;
            *phIface = reinterpret_cast<IF_HANDLE>(i + 1);
            return 0;
        }
    return GC_ERR_INVALID_ID;
}
FAKE_DISC_EXPORT GC_ERROR IFClose(IF_HANDLE h) {
    std::lock_guard<std::mutex> g(S().lock);
    Count("IFClose");
    Iface* p = FromHandle(h);
    // A close without a matching open is refused, so nOpen cannot wrap below zero.
    if (p == nullptr || p->nOpen == 0)
        return GC_ERR_INVALID_HANDLE;
    --p->nOpen;
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR IFUpdateDeviceList(IF_HANDLE h, bool8_t* pbChanged, uint64_t) {
    std::lock_guard<std::mutex> g(S().lock);
    Iface* p = FromHandle(h);
    if (p == nullptr)
        return GC_ERR_INVALID_HANDLE;
    // Fails for this interface alone and before nReported moves, whereas nUpdateResult fails the
    // interface list update.
    if (p->info.bFailDevices)
        return GC_ERR_IO;
    *pbChanged = S().bAlwaysChanged || p->nGeneration != p->nReported;
    p->nReported = p->nGeneration;
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR IFGetNumDevices(IF_HANDLE h, uint32_t* pn) {
    std::lock_guard<std::mutex> g(S().lock);
    Iface* p = FromHandle(h);
    if (p == nullptr)
        return GC_ERR_INVALID_HANDLE;
    *pn = static_cast<uint32_t>(p->devices.size());
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR IFGetDeviceID(IF_HANDLE h, uint32_t iIndex, char* sID, size_t* piSize) {
    std::lock_guard<std::mutex> g(S().lock);
    Iface* p = FromHandle(h);
    if (p == nullptr)
        return GC_ERR_INVALID_HANDLE;
    if (iIndex >= p->devices.size())
        return GC_ERR_INVALID_INDEX;
    return PutText(p->devices[iIndex].chDeviceID, 64, sID, piSize);
}
FAKE_DISC_EXPORT GC_ERROR IFGetDeviceInfo(IF_HANDLE h, const char* sDeviceID, DEVICE_INFO_CMD iCmd,
                                          INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    std::lock_guard<std::mutex> g(S().lock);
    // Counted before the checks, so queries with a bad handle or an unknown ID are included.
    Count("IFGetDeviceInfo");
    Iface* p = FromHandle(h);
    if (p == nullptr)
        return GC_ERR_INVALID_HANDLE;
    const FakeProducerDevice* d = nullptr;
    // The loop does not stop at a match, so among devices with the same ID the last one added
    // answers.
    for (const FakeProducerDevice& c : p->devices)
        if (strncmp(c.chDeviceID, sDeviceID, 64) == 0)
            d = &c;
    if (d == nullptr)
        return GC_ERR_INVALID_ID;
    // Such a device is still counted and listed by ID; only its details are refused.
    if (d->bFailInfo)
        return GC_ERR_NOT_AVAILABLE;
    (void)piType;
    uint32_t nZero = 0;
    switch (iCmd) {
        case 1:
            return PutText(d->chVendor, 64, pBuffer, piSize);
        case 2:
            return PutText(d->chModel, 64, pBuffer, piSize);
        case 3:
            return PutText(d->chTLType, 64, pBuffer, piSize);
        case 4:
            return PutText(d->chDisplayName, 64, pBuffer, piSize);
        case 6:
            return PutText(d->chUserName, 64, pBuffer, piSize);
        case 7:
            return PutText(d->chSerial, 64, pBuffer, piSize);
        case 8:
            return PutText(d->chVersion, 64, pBuffer, piSize);
        case 1010:
            return PutValue(&d->nDevTypeInfo, 4, pBuffer, piSize);
        // These four commands share one answer, a 4-byte zero.
        case 1002:
        case 1003:
        case 1005:
        case 1006:
            return PutValue(&nZero, 4, pBuffer, piSize);
        case 1004:
            return PutValue(&d->nIp, 4, pBuffer, piSize);
        case 1007:
            return PutValue(&d->nNetExport, 4, pBuffer, piSize);
        // Value widths differ by command: 8 bytes here, 2 for command 2014 and 4 for the other
        // numeric ones. A smaller buffer gets GC_ERR_BUFFER_TOO_SMALL.
        case 1008:
            return PutValue(&d->nMac, 8, pBuffer, piSize);
        case 2009:
            return PutText("{fake-guid}", 64, pBuffer, piSize);
        case 2014:
            return PutValue(&d->nVendorId, 2, pBuffer, piSize);
        case 2017:
            return PutText("FakeFamily", 64, pBuffer, piSize);
        default:
            return GC_ERR_NOT_AVAILABLE;
    }
}
FAKE_DISC_EXPORT GC_ERROR IFOpenDevice(IF_HANDLE h, const char* sDeviceID, DEVICE_ACCESS_FLAGS,
                                       DEV_HANDLE* phDevice) {
    std::lock_guard<std::mutex> g(S().lock);
    Count("IFOpenDevice");
    if (FromHandle(h) == nullptr)
        return GC_ERR_INVALID_HANDLE;
    // All devices share this one address, so a device handle shows only that an open succeeded,
    // not which device it was for.
    static char s_device;
    (void)sDeviceID;
    *phDevice = &s_device;
    return 0;
}
FAKE_DISC_EXPORT GC_ERROR DevClose(DEV_HANDLE h) {
    std::lock_guard<std::mutex> g(S().lock);
    Count("DevClose");
    // Accepts any handle that is not null; whether opens and closes balance shows in the counts of
    // IFOpenDevice and DevClose.
    return h == nullptr ? GC_ERR_INVALID_HANDLE : 0;
}
FAKE_DISC_EXPORT GC_ERROR IFGetVersionString(IF_HANDLE, char* pProducer, size_t nProducer,
                                             char* pDriver, size_t nDriver) {
    // Needs no lock, since it writes constants and reads no scripted state.
    snprintf(pProducer, nProducer, "P1.2");
    snprintf(pDriver, nDriver, "D3.4");
    return 0;
}

FAKE_STUB(GCReadPort, (PORT_HANDLE, uint64_t, void*, size_t*))
FAKE_STUB(GCWritePort, (PORT_HANDLE, uint64_t, const void*, size_t*))
FAKE_STUB(GCGetPortURL, (PORT_HANDLE, char*, size_t*))
FAKE_STUB(GCGetNumPortURLs, (PORT_HANDLE, uint32_t*))
FAKE_STUB(GCGetPortURLInfo, (PORT_HANDLE, uint32_t, URL_INFO_CMD, INFO_DATATYPE*, void*, size_t*))
FAKE_STUB(GCRegisterEvent, (EVENTSRC_HANDLE, EVENT_TYPE, EVENT_HANDLE*))
FAKE_STUB(GCUnregisterEvent, (EVENTSRC_HANDLE, EVENT_TYPE))
FAKE_STUB(EventGetData, (EVENT_HANDLE, void*, size_t*, uint64_t))
FAKE_STUB(DevGetPort, (DEV_HANDLE, PORT_HANDLE*))
FAKE_STUB(DevGetNumDataStreams, (DEV_HANDLE, uint32_t*))
FAKE_STUB(DevGetDataStreamID, (DEV_HANDLE, uint32_t, char*, size_t*))
FAKE_STUB(DevOpenDataStream, (DEV_HANDLE, const char*, DS_HANDLE*))
FAKE_STUB(DSAnnounceBuffer, (DS_HANDLE, void*, size_t, void*, BUFFER_HANDLE*))
FAKE_STUB(DSAllocAndAnnounceBuffer, (DS_HANDLE, size_t, void*, BUFFER_HANDLE*))
FAKE_STUB(DSFlushQueue, (DS_HANDLE, ACQ_QUEUE_TYPE))
FAKE_STUB(DSStartAcquisition, (DS_HANDLE, ACQ_START_FLAGS, uint64_t))
FAKE_STUB(DSStopAcquisition, (DS_HANDLE, ACQ_STOP_FLAGS))
FAKE_STUB(DSGetInfo, (DS_HANDLE, STREAM_INFO_CMD, INFO_DATATYPE*, void*, size_t*))
FAKE_STUB(DSClose, (DS_HANDLE))
FAKE_STUB(DSRevokeBuffer, (DS_HANDLE, BUFFER_HANDLE, void**, void**))
FAKE_STUB(DSQueueBuffer, (DS_HANDLE, BUFFER_HANDLE))
FAKE_STUB(DSGetBufferInfo,
          (DS_HANDLE, BUFFER_HANDLE, BUFFER_INFO_CMD, INFO_DATATYPE*, void*, size_t*))

// ---- scripting ----

FAKE_DISC_EXPORT void ZTTEST_Clear() {
    std::lock_guard<std::mutex> g(S().lock);
    S().ifaces.clear();
    S().counts.clear();
    S().nUpdateResult = 0;
    S().bAlwaysChanged = false;
    // Moved on rather than reset: starting again at 1 could match an nReported of 1 and hide the
    // change.
    ++S().nGeneration;
}
FAKE_DISC_EXPORT void ZTTEST_AddInterface(const FakeProducerInterface* pInfo) {
    std::lock_guard<std::mutex> g(S().lock);
    // A new interface starts visible, without devices and with its own change pending.
    Iface i;
    i.info = *pInfo;
    S().ifaces.push_back(i);
    ++S().nGeneration;
}
// Hides or shows an interface again; its devices stay.
FAKE_DISC_EXPORT void ZTTEST_SetInterfaceVisible(const char* pID, uint32_t bVisible) {
    std::lock_guard<std::mutex> g(S().lock);
    if (Iface* p = ById(pID))
        p->bVisible = bVisible != 0;
    // Moves even when the ID is unknown or the visibility stays the same, so the next successful
    // update reports a change regardless.
    ++S().nGeneration;
}
FAKE_DISC_EXPORT void ZTTEST_AddDevice(const char* pInterfaceID,
                                       const FakeProducerDevice* pDevice) {
    std::lock_guard<std::mutex> g(S().lock);
    if (Iface* p = ById(pInterfaceID)) {
        p->devices.push_back(*pDevice);
        // Only the interface's own generation moves, so the new device is announced by
        // IFUpdateDeviceList and not by TLUpdateInterfaceList.
        ++p->nGeneration;
    }
}
FAKE_DISC_EXPORT void ZTTEST_RemoveDevices(const char* pInterfaceID) {
    std::lock_guard<std::mutex> g(S().lock);
    if (Iface* p = ById(pInterfaceID)) {
        p->devices.clear();
        // Moves even if there was no device to remove.
        ++p->nGeneration;
    }
}
FAKE_DISC_EXPORT void ZTTEST_SetUpdateResult(int32_t nResult) {
    std::lock_guard<std::mutex> g(S().lock);
    S().nUpdateResult = nResult;
}
FAKE_DISC_EXPORT void ZTTEST_SetAlwaysChanged(uint32_t bAlways) {
    std::lock_guard<std::mutex> g(S().lock);
    S().bAlwaysChanged = bAlways != 0;
}
FAKE_DISC_EXPORT uint32_t ZTTEST_Count(const char* pName) {
    std::lock_guard<std::mutex> g(S().lock);
    // A name never passed to Count gives 0, and that includes IFUpdateDeviceList, which does not
    // count its calls.
    return S().counts[pName];
}
FAKE_DISC_EXPORT uint32_t ZTTEST_OpenInterfaces() {
    std::lock_guard<std::mutex> g(S().lock);
    uint32_t n = 0;
    // Hidden interfaces are included. Two opens and one close give 1; 0 means that the opens of
    // the interfaces now held have all been closed.
    for (const Iface& i : S().ifaces)
        n += i.nOpen;
    return n;
}
