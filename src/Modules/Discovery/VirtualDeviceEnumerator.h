// Discovery of the virtual cameras and virtual frame-grabber interfaces of the library's
// virtual producer.
#pragma once

#include <map>
#include <string>

#include "Modules/Discovery/DeviceEnumeratorBase.h"
#include "Modules/Discovery/FGDeviceEnumerator.h"

namespace nsTessaro {

class CVirtualDeviceEnumerator : public CDeviceEnumeratorBase {
  public:
    // A late worker of a timed-out run still uses this object's members: it ends first.
    ~CVirtualDeviceEnumerator() override { CollectWorker(ZT_INFINITE); }
    CVirtualDeviceEnumerator();

    // ZT_TLAYER_VIR_GIGE, ZT_TLAYER_VIR_USB3 or ZT_TLAYER_VIR_FG.
    uint32_t SetTLayerType(uint32_t nType);
    // Lists every virtual frame-grabber interface (the virtual GigE ones included) as type 32.
    uint32_t EnumInterfaces(ZT_INTERFACE_INFO_LIST* pList, uint32_t nInterfaceType);
    uint32_t GetInterfaceInfoByID(const char* pText, ZT_INTERFACE_INFO* pOut);
    uint32_t EnumInterfaceInter();

  protected:
    void DoEnumDevices() override;

  private:
    uint32_t TypeOfTLName(const char* pField, size_t nWidth) const;

    uint32_t m_nVirtualType = 0;
    std::map<std::string, uint32_t> m_tlTypes;
    std::string m_strCtiPath;
    uint32_t m_nCtiIndex = kNoCtiIndex;
    uint32_t m_nInterfaceCount = 0;
    CInterfaceInfoStore m_interfaceInfos;
    CZTMutex m_virLock;
};

}  // namespace nsTessaro
