// Discovery of USB3 Vision cameras through the USB3 transport library.
#pragma once

#include "Modules/Discovery/DeviceEnumeratorBase.h"
#include "Modules/LoadLibrary/U3VEntries.h"

namespace nsTessaro {

class CU3VDeviceEnumerator : public CDeviceEnumeratorBase {
  public:
    // A late worker of a timed-out run still uses this object's members: it ends first.
    ~CU3VDeviceEnumerator() override { CollectWorker(ZT_INFINITE); }
    CU3VDeviceEnumerator();
    uint32_t DeInit() override;

  protected:
    void DoEnumDevices() override;

  private:
    ZT_U3V_DEVICE_LIST m_stDeviceList;
};

}  // namespace nsTessaro
