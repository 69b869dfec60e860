// Entries of a device handle: life cycle, connection, registers and memory, description,
// IP configuration, control-channel settings and the device's callbacks.
#include "Description.h"
#include "FileAccess.h"
#include "Exports.h"
#include "Registries.h"

#include "proto/Discovery.h"
#include "proto/GevDevice.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

using namespace gevsdk;
using namespace gevproto;

namespace {

// The shared pointer keeps the object alive for the length of an entry, even if another thread
// removes the handle meanwhile. Null means an unknown handle, which the entries report as
// ZT_E_HANDLE.
std::shared_ptr<SdkDevice> Dev(void* h) {
    return Devices().Find(h);
}

uint32_t IpOf(const ZT_GEV_CONNECT_INFO& c) {
    return uint32_t(c.nCurrentIp[0]) | uint32_t(c.nCurrentIp[1]) << 8 |
           uint32_t(c.nCurrentIp[2]) << 16 | uint32_t(c.nCurrentIp[3]) << 24;
}

// The whole file, at most 256 MiB.
uint32_t ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return ZT_E_FILE;
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Tested before the append, so the vector never grows past the limit; a file of exactly
        // 256 MiB still passes.
        if (data.size() + n > (256u << 20)) {
            std::fclose(f);
            return ZT_E_INVALID_PARAM;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    // fread returns 0 both at the end and on an error, so the error flag tells them apart and has
    // to be read before the file is closed.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed)
        return ZT_E_FILE;
    // An empty file counts as a bad argument, not as a file error.
    if (data.empty())
        return ZT_E_INVALID_PARAM;
    *out = std::move(data);
    return ZT_OK;
}

}  // namespace

// *phHandle is cleared once the arguments pass, so a later failure leaves null there and not an
// old value.
uint32_t ZT_GEV_CreateHandle(void** phHandle, uint32_t nLogSwitch, const char* pDeviceKey) {
    if (phHandle == nullptr || nLogSwitch > 1)
        return ZT_E_INVALID_PARAM;
    *phHandle = nullptr;
    // At most 256 characters of the key are read, and a null key becomes an empty string.
    std::string key =
        pDeviceKey ? std::string(pDeviceKey, strnlen(pDeviceKey, 256)) : std::string();
    // No exception may cross into a caller that expects a status code, so a failed allocation or
    // registration becomes ZT_E_NO_RESOURCE.
    try {
        *phHandle = Devices().Add(std::make_shared<SdkDevice>(std::move(key), nLogSwitch == 1));
    } catch (...) {
        return ZT_E_NO_RESOURCE;
    }
    return ZT_OK;
}

// Removes the handle first, so that new calls no longer find it, then disconnects, then waits for
// the calls already inside. It therefore blocks until each of those calls has let go of its
// reference.
uint32_t ZT_GEV_DestroyHandle(void* hHandle) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    // A callback of this handle runs on a thread that the destruction must join.
    if (t_pCallbackOwner == dev.get())
        return ZT_E_BAD_STATE;
    // The removal decides between two threads destroying the same handle: only one gets the
    // object. The assignment also drops the reference from the lookup above; with that one still
    // held, the count below could never fall to one.
    dev = Devices().Remove(hHandle);
    if (!dev)
        return ZT_E_HANDLE;  // another thread was first
    dev->Disconnect();
    // Calls still inside the handle end soon now that its streams are stopped; the object
    // goes away here, not on one of its own threads.
    while (dev.use_count() > 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Ours is the last reference, so the destructor runs on this thread, before the caller sees
    // ZT_OK.
    dev.reset();
    return ZT_OK;
}

// Refused only from a callback of this same handle; a callback running for another handle may
// connect this one.
uint32_t ZT_GEV_ConnectDevice(void* hHandle, ZT_GEV_CONNECT_INFO* pConnect, uint32_t nAccessMode,
                              uint16_t nSwitchoverKey) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (pConnect == nullptr)
        return ZT_E_INVALID_PARAM;
    if (t_pCallbackOwner == dev.get())
        return ZT_E_BAD_STATE;  // see DestroyHandle
    return dev->Connect(*pConnect, nAccessMode, nSwitchoverKey);
}

// The handle stays registered afterwards and still has to be destroyed.
uint32_t ZT_GEV_DisConnectDevice(void* hHandle) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (t_pCallbackOwner == dev.get())
        return ZT_E_BAD_STATE;
    return dev->Disconnect();
}

// An unknown handle reads as not connected, as there is no status code to tell the two apart.
bool ZT_GEV_IsDeviceConnected(void* hHandle) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    return dev && dev->IsConnected();
}

// Only the handle is checked here. Buffer, address and length go on as given, and the device
// object's status is returned; the three entries below work the same way.
uint32_t ZT_GEV_ReadReg(void* hHandle, void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    return dev ? dev->ReadReg(pBuffer, nAddress, nLength) : ZT_E_HANDLE;
}

uint32_t ZT_GEV_WriteReg(void* hHandle, const void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    return dev ? dev->WriteReg(pBuffer, nAddress, nLength) : ZT_E_HANDLE;
}

uint32_t ZT_GEV_ReadMem(void* hHandle, void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    return dev ? dev->ReadMem(pBuffer, nAddress, nLength) : ZT_E_HANDLE;
}

uint32_t ZT_GEV_WriteMem(void* hHandle, const void* pBuffer, uint64_t nAddress, uint64_t nLength) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    return dev ? dev->WriteMem(pBuffer, nAddress, nLength) : ZT_E_HANDLE;
}

// Meant for two calls: one with a null buffer gives ZT_E_BUFFER_TOO_SMALL and the length, the next
// one copies the archive. The open state is checked before pLength, so a closed device gives
// ZT_E_BAD_STATE even when pLength is null.
uint32_t ZT_GEV_GetGenICamZip(void* hHandle, void* pBuffer, uint32_t nBufferSize,
                              uint32_t* pLength) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (!dev->IsOpen())
        return ZT_E_BAD_STATE;
    return ReadDescription(dev->Dev(), true, pBuffer, nBufferSize, pLength);
}

// Serves only a description the device stores as plain XML. A zipped one gives ZT_E_NOT_SUPPORTED
// and is not unpacked here.
uint32_t ZT_GEV_GetGenICamXML(void* hHandle, void* pBuffer, uint32_t nBufferSize,
                              uint32_t* pLength) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (!dev->IsOpen())
        return ZT_E_BAD_STATE;
    return ReadDescription(dev->Dev(), false, pBuffer, nBufferSize, pLength);
}

// The handle need not be connected, since the target is named by its MAC address; the handle
// supplies only the control port and the time-out.
uint32_t ZT_GEV_ForceIp(void* hHandle, uint16_t nMacHigh, uint32_t nMacLow, uint32_t nIp,
                        uint32_t nSubnetMask, uint32_t nGateway, uint32_t nNetExport,
                        uint32_t nCurrentIp) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    ForceIpRequest req;
    req.macHigh = nMacHigh;
    req.macLow = nMacLow;
    req.ip = nIp;
    req.subnetMask = nSubnetMask;
    req.gateway = nGateway;
    req.localIp = nNetExport;
    // The loopback interface has no broadcast: a device behind it is asked directly.
    if ((nNetExport >> 24) == 127 && nCurrentIp != 0)
        req.destinationIp = nCurrentIp;
    req.port = dev->ControlPort();
    // Twice the time-out of the handle: a setting of 500 ms waits 1000 ms here.
    req.timeoutMs = dev->GvcpTimeout() * 2;
    return ForceIp(req);
}

// Acts on the device at the address in pConnect, which need not be the one this handle is
// connected to; the handle's own settings serve for the temporary connection.
uint32_t ZT_GEV_SetIpConfig(void* hHandle, uint32_t nType, ZT_GEV_CONNECT_INFO* pConnect) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    // Only the low three bits may be set and at least one must be: 1 to 7 pass, 0 and 8 do not.
    if (pConnect == nullptr || nType == 0 || (nType & ~7u) != 0)
        return ZT_E_INVALID_PARAM;
    const uint32_t ip = IpOf(*pConnect);
    // A connection of this process that holds the device serves; else a short one of our own.
    std::shared_ptr<SdkDevice> holder = Devices().FindIf(
        [&](SdkDevice& d) { return d.IsConnected() && d.Dev().Control().Device().ip == ip; });
    // A device grants control to one holder at a time, so a second connection would be turned away
    // while this process has it. The reference in `holder` also makes a DestroyHandle of that
    // other handle wait for this call.
    if (holder)
        return holder->Dev().SetIpConfiguration(nType);
    GevDevice tmp;
    // Set before Open, so that opening the connection already follows the time-out and retry count
    // of the handle.
    tmp.Control().SetTimeout(dev->GvcpTimeout());
    tmp.Control().SetRetries(dev->GvcpRetries());
    // A port of 0 or one that does not fit 16 bits, such as 70000, falls back to the control port
    // of the handle.
    uint16_t port = pConnect->nControlPort && pConnect->nControlPort <= 0xFFFF
                        ? uint16_t(pConnect->nControlPort)
                        : dev->ControlPort();
    Status st = tmp.Open({ip, port, pConnect->nNetExport}, Access::Control, 0);
    if (st != kOk)
        return st;
    st = tmp.SetIpConfiguration(nType);
    // The result is already in `st`, so closing cannot hide a failed write.
    tmp.Close();
    return st;
}

// Runs on the caller's thread and returns when the write has ended. Progress can be polled
// meanwhile from another thread with ZT_GEV_GetUpgradeProcess.
uint32_t ZT_GEV_LocalUpgrade(void* hHandle, const char* pFilePath) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (pFilePath == nullptr)
        return ZT_E_INVALID_PARAM;
    if (!dev->IsOpen())
        return ZT_E_BAD_STATE;
    // The file is read completely before file access begins, so an unreadable, empty or oversized
    // file leaves the device's firmware file untouched.
    std::vector<uint8_t> data;
    uint32_t st = ReadWholeFile(pFilePath, &data);
    if (st != ZT_OK)
        return st;
    // Firmware goes to the device's firmware file through the file access of its description.
    FileAccess files;
    st = files.Bind(dev->Dev(), "firmware");
    if (st != ZT_OK)
        return st;
    // Write receives the handle's own progress counter, the same one the next entry reads.
    return files.Write(data, &dev->UpgradeProgress());
}

// Needs no open device, and the atomic load takes no part in the transfer, so it can be called
// while an upgrade runs.
uint32_t ZT_GEV_GetUpgradeProcess(void* hHandle, uint32_t* pProgress) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (pProgress == nullptr)
        return ZT_E_INVALID_PARAM;
    *pProgress = dev->UpgradeProgress().load();
    return ZT_OK;
}

// Works without a connection, so the callback can be in place before the device is connected.
uint32_t ZT_GEV_RegisterExceptionCallBack(void* hHandle, ZT_SIB_EXCEPTION_CB pCallback,
                                          void* pUser) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    dev->SetExceptionCallback(pCallback, pUser);
    return ZT_OK;
}

// Unlike the handle's own callback above, this one is set on a stream object, so the device must
// be open first. A channel without a stream gives ZT_E_INVALID_PARAM.
uint32_t ZT_GEV_RegisterStreamExceptionCallBack(void* hHandle, uint32_t nChannel,
                                                ZT_SIB_STREAM_EXCEPTION_CB pCallback, void* pUser) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (!dev->IsOpen())
        return ZT_E_BAD_STATE;
    std::shared_ptr<SdkStream> s = dev->Stream(nChannel);
    if (!s)
        return ZT_E_INVALID_PARAM;
    s->SetExceptionCallback(pCallback, pUser);
    return ZT_OK;
}

uint32_t ZT_GEV_RegisterStreamEventCallbackEx(void* hHandle, uint32_t nChannel,
                                              ZT_SIB_EVENT_CB pCallback, void* pUser) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    // Checked against the fixed limit and not against the channels the device has, so registration
    // needs no connection.
    if (nChannel >= kMaxChannels)
        return ZT_E_INVALID_PARAM;
    return dev->Events().RegisterStream(nChannel, pCallback, pUser);
}

// The name is not checked here; a null or unknown one is left to RegisterByName, whose status is
// returned.
uint32_t ZT_GEV_RegisterEventCallBack(void* hHandle, const char* pEventName,
                                      ZT_SIB_EVENT_CB pCallback, void* pUser) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    return dev->Events().RegisterByName(pEventName, pCallback, pUser);
}

// Differs from the entry above in the callback type, which has its own registration method in the
// event object.
uint32_t ZT_GEV_RegisterEventCallBackJava(void* hHandle, const char* pEventName,
                                          ZT_SIB_EVENT_JAVA_CB pCallback, void* pUser) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    return dev->Events().RegisterByNameJava(pEventName, pCallback, pUser);
}

uint32_t ZT_GEV_RegisterLeaderEventCallBack(void* hHandle, ZT_SIB_LEADER_EVENT_CB pCallback,
                                            void* pUser) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    // Kept across connections, like the other callbacks of the handle.
    dev->SetLeaderCallback(pCallback, pUser);
    return ZT_OK;
}

// pEventList is passed on without being looked at here.
uint32_t ZT_GEV_RegisterAllEventCallBack(void* hHandle, ZT_SIB_EVENT_CB pCallback, void* pUser,
                                         void* pEventList) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    return dev->Events().RegisterAll(pCallback, pUser, pEventList);
}

uint32_t ZT_GEV_RegisterAllEventCallBackJava(void* hHandle, ZT_SIB_EVENT_JAVA_CB pCallback,
                                             void* pUser, void* pEventList) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    return dev->Events().RegisterAllJava(pCallback, pUser, pEventList);
}

// The range is left to the device object. The port stored there is the one ForceIp uses, and
// SetIpConfig falls back to it.
uint32_t ZT_GEV_SetControlPort(void* hHandle, uint16_t nPort) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    return dev ? dev->SetControlPort(nPort) : ZT_E_HANDLE;
}

// Also reaches beyond this handle's own connection: ForceIp waits twice this time, and SetIpConfig
// gives it to its temporary connection.
uint32_t ZT_GEV_SetGvcpTimeout(void* hHandle, uint32_t nTimeoutMs) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    return dev ? dev->SetGvcpTimeout(nTimeoutMs) : ZT_E_HANDLE;
}

uint32_t ZT_GEV_GetGvcpTimeout(void* hHandle, uint32_t* pTimeoutMs) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (pTimeoutMs == nullptr)
        return ZT_E_INVALID_PARAM;
    *pTimeoutMs = dev->GvcpTimeout();
    return ZT_OK;
}

// The temporary connection of SetIpConfig takes over this count as well.
uint32_t ZT_GEV_SetRetryGvcpTimes(void* hHandle, uint32_t nTimes) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    return dev ? dev->SetGvcpRetries(nTimes) : ZT_E_HANDLE;
}

uint32_t ZT_GEV_GetRetryGvcpTimes(void* hHandle, uint32_t* pTimes) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (pTimes == nullptr)
        return ZT_E_INVALID_PARAM;
    *pTimes = dev->GvcpRetries();
    return ZT_OK;
}

uint32_t ZT_GEV_SetAcquisitionDriveMode(void* hHandle, uint8_t nSwitch) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    // Only 0 and 1 are accepted; other values are refused and not read as "on".
    if (nSwitch > 1)
        return ZT_E_INVALID_PARAM;
    dev->SetAcquisitionDriveMode(nSwitch == 1);
    return ZT_OK;
}

uint32_t ZT_GEV_GetStreamChannels(void* hHandle, uint32_t* pChannels) {
    std::shared_ptr<SdkDevice> dev = Dev(hHandle);
    if (!dev)
        return ZT_E_HANDLE;
    if (pChannels == nullptr)
        return ZT_E_INVALID_PARAM;
    // The count is available only from an open device; on failure *pChannels keeps its old value.
    if (!dev->IsOpen())
        return ZT_E_BAD_STATE;
    *pChannels = dev->StreamChannelCount();
    return ZT_OK;
}
