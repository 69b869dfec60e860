// Exports of a camera's serial-port tunnel.
#include "Modules/Device/SerialPortManager.h"
#include "Modules/Device/ZtDevice.h"
#include "Tessaro/ExportFrame.h"
#include "Tessaro/ZtEventApi.h"

using namespace nsTessaro;

namespace {
// fn(CSerialPortManager*) on the tunnel of a camera handle; a camera without one is unbound.
template <class Fn>
uint32_t WithSerialPort(void* hHandle, RequiredPointers required, Fn fn) {
    // The handle must name a CZtDevice and the listed pointers must be present before the tunnel
    // is looked at, so ZT_E_BAD_STATE from here means that the camera was found but has no tunnel.
    return WithHandle<CZtDevice>(hHandle, required, [&](CZtDevice* pDevice) {
        // The manager is borrowed from the device. It is used just inside this lambda, while
        // WithHandle holds the device, and must not be kept afterwards.
        CSerialPortManager* pPort = pDevice->GetSerialPortManager();
        return pPort != nullptr ? fn(pPort) : ZT_E_BAD_STATE;
    });
}
}  // namespace

ZT_API uint32_t ZT_TS_SerialPort_Open(void* hHandle) {
    return WithSerialPort(hHandle, {}, [](CSerialPortManager* p) { return p->Open(); });
}

ZT_API uint32_t ZT_TS_SerialPort_Close(void* hHandle) {
    return WithSerialPort(hHandle, {}, [](CSerialPortManager* p) { return p->Close(); });
}

ZT_API uint32_t ZT_TS_SerialPort_Write(void* hHandle, const uint8_t* pData, uint32_t nLength,
                                       uint32_t* pnWritten) {
    // Both pointers are required whatever the length, so a write of zero bytes with a null buffer
    // is refused before Write sees it.
    return WithSerialPort(hHandle, {pData, pnWritten}, [=](CSerialPortManager* p) {
        return p->Write(pData, nLength, pnWritten);
    });
}

ZT_API uint32_t ZT_TS_SerialPort_Read(void* hHandle, uint8_t* pBuffer, uint32_t nSize,
                                      uint32_t* pnRead, uint32_t nMsec) {
    // Read runs with the handle held, so the handle stays in use for as long as the call takes
    // within nMsec.
    return WithSerialPort(hHandle, {pBuffer, pnRead}, [=](CSerialPortManager* p) {
        return p->Read(pBuffer, nSize, pnRead, nMsec);
    });
}

ZT_API uint32_t ZT_TS_SerialPort_ClearBuffer(void* hHandle) {
    return WithSerialPort(hHandle, {}, [](CSerialPortManager* p) { return p->ClearBuffer(); });
}
