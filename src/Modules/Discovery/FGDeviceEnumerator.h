// Discovery of the interfaces and cameras of one of the library's own frame-grabber producers.
#pragma once

#include <string>

#include "Modules/Discovery/DeviceEnumeratorBase.h"
#include "Modules/Discovery/InfoSlotArray.h"

namespace nsTessaro {

using CInterfaceInfoStore = CInfoSlotArray<ZT_INTERFACE_INFO, ZT_MAX_INTERFACE_NUM, 5>;
constexpr uint32_t kNoCtiIndex = 0xFFFFFFFFu;

class CFGDeviceEnumerator : public CDeviceEnumeratorBase {
  public:
    // A late worker of a timed-out run still uses this object's members: it ends first.
    ~CFGDeviceEnumerator() override { CollectWorker(ZT_INFINITE); }
    explicit CFGDeviceEnumerator(uint32_t nBoardType);

    uint32_t Init() override;
    uint32_t EnumInterfaces(ZT_INTERFACE_INFO_LIST* pList);
    // The first stored interface whose ID contains the text; nothing is refreshed.
    uint32_t GetInterfaceInfoByID(const char* pText, ZT_INTERFACE_INFO* pOut);
    uint32_t EnumInterfaceInter();
    const std::string& GetProducerPath() const { return m_strCtiPath; }

  protected:
    void DoEnumDevices() override;

  private:
    uint32_t m_nBoardType;
    std::string m_strCtiPath;
    uint32_t m_nCtiIndex = kNoCtiIndex;
    uint32_t m_nInterfaceCount = 0;
    CInterfaceInfoStore m_interfaceInfos;
    CZTMutex m_fgLock;
};

}  // namespace nsTessaro
