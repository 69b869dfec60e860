// Discovery of Camera Link cameras behind serial ports through the Camera Link library, and
// the serial-port settings of that discovery.
#pragma once

#include "Modules/Discovery/DeviceEnumeratorBase.h"
#include "Modules/LoadLibrary/CamLEntries.h"

namespace nsTessaro {

class CCamLDeviceEnumerator : public CDeviceEnumeratorBase {
  public:
    // A late worker of a timed-out run still uses this object's members: it ends first.
    ~CCamLDeviceEnumerator() override { CollectWorker(ZT_INFINITE); }
    CCamLDeviceEnumerator();

    uint32_t LoadCamLLibrary();
    uint32_t DeInit() override;
    // Copies the library's serial-port list (sizeof(ZT_CAML_SERIAL_PORT_LIST) bytes).
    uint32_t GetSerialPortList(uint8_t* pBuffer);
    uint32_t SetEnumSerialPorts(const ZT_CAML_SERIAL_PORT_LIST* pList);

  protected:
    void DoEnumDevices() override;

  private:
    CZTMutex m_camlLock;
    bool m_bLibraryLoaded = false;
    ZT_CAML_DEVICE_LIST m_stDeviceList;
};

}  // namespace nsTessaro
