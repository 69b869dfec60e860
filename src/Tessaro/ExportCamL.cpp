// Camera Link transport exports: the serial ports of discovery, baud rates and the GenCP
// time-out; the baud-rate calls also under their older names.
#include "Modules/Device/CamLDevice.h"
#include "Modules/Discovery/DeviceEnumManager.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtCamLApi.h"

using namespace nsTessaro;

// The record is handed over as raw bytes, so the enumerator has to write exactly the layout of
// ZT_CAML_SERIAL_PORT_LIST; a change to that struct must be matched there, since the cast hides a
// mismatch from the compiler.
ZT_API uint32_t ZT_CAML_GetSerialPortList(ZT_CAML_SERIAL_PORT_LIST* pstSerialPortList) {
    return GlobalExport(ZT_OK, [=] {
        return GetDeviceEnumManager()->GetSerialPortList(
            reinterpret_cast<uint8_t*>(pstSerialPortList));
    });
}

// Takes no handle because the list of ports belongs to discovery, not to an opened camera. The
// pointer is passed on untested, so a null list is the enumerator's to answer.
ZT_API uint32_t ZT_CAML_SetEnumSerialPorts(ZT_CAML_SERIAL_PORT_LIST* pstSerialPortList) {
    return GlobalExport(
        ZT_OK, [=] { return GetDeviceEnumManager()->SetEnumSerialPorts(pstSerialPortList); });
}

// Resolves the handle as CZtDevice, whereas the other handle calls here ask for CCamLDevice. The
// rate goes on unchecked.
ZT_API uint32_t ZT_CAML_SetDeviceBaudrate(void* hHandle, uint32_t nBaudrate) {
    return WithHandle<CZtDevice>(
        hHandle, [=](CZtDevice* pDevice) { return pDevice->SetDeviceBaudrate(nBaudrate); });
}

// The output is named as a required pointer, so the lambda passes it on without a test of its own.
ZT_API uint32_t ZT_CAML_GetDeviceBaudrate(void* hHandle, uint32_t* pnCurrentBaudrate) {
    return WithHandle<CCamLDevice>(hHandle, {pnCurrentBaudrate}, [=](CCamLDevice* pDevice) {
        return pDevice->GetDeviceBaudrate(pnCurrentBaudrate);
    });
}

ZT_API uint32_t ZT_CAML_GetSupportBaudrates(void* hHandle, uint32_t* pnBaudrateAblity) {
    return WithHandle<CCamLDevice>(hHandle, {pnBaudrateAblity}, [=](CCamLDevice* pDevice) {
        return pDevice->GetSupportBaudrates(pnBaudrateAblity);
    });
}

ZT_API uint32_t ZT_CAML_SetGenCPTimeOut(void* hHandle, uint32_t nMillisec) {
    return WithHandle<CCamLDevice>(
        hHandle, [=](CCamLDevice* pDevice) { return pDevice->SetGenCPTimeOut(nMillisec); });
}

// One entry point under both names.
extern "C" ZT_API uint32_t ZT_CAML_SetDeviceBauderate(void* hHandle, uint32_t nBaudrate)
    __attribute__((alias("ZT_CAML_SetDeviceBaudrate")));
// The alias attribute needs its target defined in this same translation unit under its plain C
// name, so the three baud-rate functions must stay here and keep those names.
extern "C" ZT_API uint32_t ZT_CAML_GetDeviceBauderate(void* hHandle, uint32_t* pnCurrentBaudrate)
    __attribute__((alias("ZT_CAML_GetDeviceBaudrate")));
extern "C" ZT_API uint32_t ZT_CAML_GetSupportBauderates(void* hHandle, uint32_t* pnBaudrateAblity)
    __attribute__((alias("ZT_CAML_GetSupportBaudrates")));
