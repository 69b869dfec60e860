/* The object interface of the library: a factory singleton that enumerates cameras and
 * creates and destroys device objects, and the device interface with its GigE Vision and USB3
 * Vision implementations. Every method forwards to one exported function on the device handle
 * the object holds. Callers are built against the virtual slot order, the reserved slots
 * included: it does not change. C programs see nothing of this header. */
#ifndef TESSARO_FACADE_H
#define TESSARO_FACADE_H

#ifdef __cplusplus

#include <genapi/Lock.h>

#include "Tessaro.h"

namespace Tessaro {

struct IZtDevice;

class IDeviceFactory {
  public:
    virtual int EnumDevices(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST& stDevList) = 0;
    virtual IZtDevice* CreateDevice(const ZT_TS_DEVICE_INFO& stDevInfo) = 0;
    virtual int DestroyDevice(IZtDevice* pDevice) = 0;
    virtual bool IsDeviceAccessible(const ZT_TS_DEVICE_INFO& stDevInfo) = 0;
};

struct FacadeDeviceHolder;

/* The one factory, alive from the library's load to its unload. Devices it made and did not
 * destroy are freed at unload without closing them (the library is being torn down then):
 * close them with DestroyDevice or ZT_TS_Finalize first. */
class ZT_API CTlFactory : public IDeviceFactory {
  public:
    static CTlFactory& GetInstance();

    virtual int EnumDevices(uint32_t nTLayerType, ZT_TS_DEVICE_INFO_LIST& stDevList);
    /* Null when the record is neither GigE Vision nor USB3 Vision or 256 devices live. */
    virtual IZtDevice* CreateDevice(const ZT_TS_DEVICE_INFO& stDevInfo);
    /* Only devices this factory made, once each. */
    virtual int DestroyDevice(IZtDevice* pDevice);
    virtual bool IsDeviceAccessible(const ZT_TS_DEVICE_INFO& stDevInfo);
    virtual uint32_t GetSDKVersion();

    uint32_t EnumerateTls();
    ~CTlFactory();

  private:
    CTlFactory();
    CTlFactory(const CTlFactory&);
    CTlFactory& operator=(const CTlFactory&);

    static CTlFactory m_sTLinstance;
    GenApi::CLock m_lock;
    FacadeDeviceHolder** m_ppDevices;
};

struct IZtDevice {
    virtual int OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey) = 0;
    virtual int CloseDevice() = 0;
    virtual bool IsOpen() = 0;
    virtual int StartGrabbing() = 0;
    virtual int StopGrabbing() = 0;
    virtual int GetDeviceInfo(ZT_TS_DEVICE_INFO* pstDevInfo) = 0;
    virtual int GetGenICamXML(uint8_t* pData, uint32_t nDataSize, uint32_t* pnDataLen) = 0;
    virtual int GetOneFrame(uint8_t* pData, uint32_t nDataSize,
                            ZT_TS_FRAME_INFO_OBSOLETE* pstFrameInfo) = 0;
    virtual void* GetTlProxy() = 0;
    virtual ~IZtDevice() {}
};

struct FacadeDeviceBlock;
struct FacadeAccess;

class ZT_API CZtGigEDevice : public IZtDevice {
  public:
    virtual int OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey);
    virtual int CloseDevice();
    virtual bool IsOpen();
    virtual int StartGrabbing();
    virtual int StopGrabbing();
    virtual int GetDeviceInfo(ZT_TS_DEVICE_INFO* pstDevInfo);
    virtual int GetGenICamXML(uint8_t* pData, uint32_t nDataSize, uint32_t* pnDataLen);
    virtual int GetOneFrame(uint8_t* pData, uint32_t nDataSize,
                            ZT_TS_FRAME_INFO_OBSOLETE* pstFrameInfo);
    virtual void* GetTlProxy();
    virtual ~CZtGigEDevice();

    virtual int GetNetTransInfo(ZT_TS_NET_TRANSFER_INFO* pstInfo);
    virtual int ForceIp(uint32_t nIP);
    virtual int SetIpConfig(uint32_t nType);
    virtual int GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pstInfo);
    virtual int RegisterExceptionCallBack(ZtExceptionCallBack cbException, void* pUser);
    virtual int Reserved1(void* pArg);
    virtual int SetAcquisitionMode(uint32_t nMode);
    virtual int LocalUpgrade(const char* pFilePathName);
    virtual int GetUpgradeProcess(uint32_t* pnProcess);
    virtual int GetOptimalPacketSize();
    virtual int Display(void* hWnd);
    virtual int SetNetTransMode(uint32_t nType);
    virtual int ReadMemory(void* pBuffer, int64_t nAddress, int64_t nLength);
    virtual int WriteMemory(const void* pBuffer, int64_t nAddress, int64_t nLength);
    virtual int IsDriverWorking();
    virtual int SetThrowAbnormalImage(uint32_t bThrow);
    virtual int SetImageNodeNum(uint32_t nNum);
    virtual int SetGvcpTimeout(uint32_t nMillisec);
    virtual int RegisterImageCallBack(ImageCallBack cbOutput, void* pUser);
    virtual int RegisterEventCallBackEx(const char* pEventName, ZtEventCallBack cbEvent,
                                        void* pUser);
    virtual int Reserved2(void* pArg);
    virtual int RegisterAllEventCallBack(ZtEventCallBack cbEvent, void* pUser);
    virtual int RegisterImageCallBackEx(ImageCallBackEx cbOutput, void* pUser);
    virtual int RegisterImageCallBackForRGB(ImageCallBackForRGB cbOutput, void* pUser);
    virtual int RegisterImageCallBackForBGR(ImageCallBackForBGR cbOutput, void* pUser);
    virtual int GetOneFrameEx(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pstFrameInfo);
    virtual int GetImageForRGB(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pstFrameInfo,
                               uint32_t nMsec);
    virtual int GetImageForBGR(uint8_t* pData, uint32_t nDataSize, ZT_TS_FRAME_INFO* pstFrameInfo,
                               uint32_t nMsec);
    virtual int GetOneFrameTimeout(uint8_t* pData, uint32_t nDataSize,
                                   ZT_TS_FRAME_INFO* pstFrameInfo, uint32_t nMsec);

  private:
    friend class CTlFactory;
    friend struct FacadeAccess;
    explicit CZtGigEDevice(const ZT_TS_DEVICE_INFO& stDevInfo);
    CZtGigEDevice(const CZtGigEDevice&);
    CZtGigEDevice& operator=(const CZtGigEDevice&);
    FacadeDeviceBlock* m_pBlock;
};

class ZT_API CZtUsb3VDevice : public IZtDevice {
  public:
    virtual int OpenDevice(uint32_t nAccessMode, uint16_t nSwitchoverKey);
    virtual int CloseDevice();
    virtual bool IsOpen();
    virtual int StartGrabbing();
    virtual int StopGrabbing();
    /* ZT_E_NOT_SUPPORTED, as this interface has always answered. */
    virtual int GetDeviceInfo(ZT_TS_DEVICE_INFO* pstDevInfo);
    virtual int GetGenICamXML(uint8_t* pData, uint32_t nDataSize, uint32_t* pnDataLen);
    virtual int GetOneFrame(uint8_t* pData, uint32_t nDataSize,
                            ZT_TS_FRAME_INFO_OBSOLETE* pstFrameInfo);
    virtual void* GetTlProxy();
    virtual ~CZtUsb3VDevice();

    virtual int Display(void* hWnd);
    virtual int GetAllMatchInfo(ZT_TS_MATCH_INFO_REQUEST* pstInfo);
    virtual int RegisterExceptionCallBack(ZtExceptionCallBack cbException, void* pUser);
    virtual int Reserved1(void* pArg);
    virtual int SetAcquisitionMode(uint32_t nMode);
    virtual int LocalUpgrade(const char* pFilePathName);
    virtual int GetUpgradeProcess(uint32_t* pnProcess);
    virtual int ReadMemory(void* pBuffer, int64_t nAddress, int64_t nLength);
    virtual int WriteMemory(const void* pBuffer, int64_t nAddress, int64_t nLength);
    virtual int SetImageNodeNum(uint32_t nNum);
    virtual int RegisterImageCallBack(ImageCallBack cbOutput, void* pUser);

  private:
    friend class CTlFactory;
    friend struct FacadeAccess;
    explicit CZtUsb3VDevice(const ZT_TS_DEVICE_INFO& stDevInfo);
    CZtUsb3VDevice(const CZtUsb3VDevice&);
    CZtUsb3VDevice& operator=(const CZtUsb3VDevice&);
    FacadeDeviceBlock* m_pBlock;
};

}  // namespace Tessaro

#endif /* __cplusplus */

#endif
