// CGenICam: node access of one device or GenTL interface. It owns the node map once a
// description is loaded, serialises every node operation behind one object lock, refuses node
// access until the owner's open path marks it open, and logs every refusal and failure.
//
// Lock order: a caller that holds the selector lock (Lock/Unlock) may call node operations,
// which take the object lock after it; never take the selector lock while holding the object
// lock. SetDeviceClosed and StopRecordThread wait for the record thread, which takes the
// object lock for each read: call them without holding it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BasicComponent/Tools/EventSelectorList.h"
#include "BasicComponent/Tools/FileAccessCounters.h"
#include "Modules/GenICam/GenICamFixedFeatures.h"
#include "Tessaro/ZtFeatureFile.h"
#include "Tessaro/ZtImageInfo.h"
#include "Tessaro/ZtNodeRecords.h"
#include "Tessaro/ZtValueRecords.h"
#include "platform/ZtMutex.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

class CTransportLayer;
class CZtXmlParse;
class IPayloadTimeoutListener;

class CGenICam {
  public:
    CGenICam();
    virtual ~CGenICam();
    CGenICam(const CGenICam&) = delete;
    CGenICam& operator=(const CGenICam&) = delete;

    // ---- lifecycle and state ----
    // Replaces the node map with one built from the description (text or zip) over the port.
    // The description is copied: the caller's buffer may go once the call returns.
    uint32_t LoadXml(CTransportLayer* pPort, const char* pId, const uint8_t* pData,
                     uint32_t nLength, uint32_t nZipFlag, bool bIgnoreCache);
    uint32_t SetDeviceOpen();
    // Ends node access and the record thread (waits for it; see the lock order above).
    uint32_t SetDeviceClosed();
    void SetGrabbingState(const bool& bGrabbing);
    // Registers the stream told about width and exposure changes; null removes it. Waits for a
    // notification in progress, so the old stream is no longer called once this returns.
    void SetDeviceStream(IPayloadTimeoutListener* pStream);
    void Lock();
    void Unlock();

    bool IsOpen() const { return m_bOpen.load(); }
    bool IsGrabbing() const { return m_bGrabbing.load(); }
    // A copy of the description given to the last LoadXml (as loaded) and its zip flag.
    std::vector<uint8_t> GetXmlData(uint32_t* pZipFlag);
    std::string GetId();

    // ---- typed values (object lock held) ----
    uint32_t GetIntValue(const char* strName, ZT_TS_INT_VALUE* pValue);
    uint32_t GetIntValueEx(const char* strName, ZT_TS_INT_VALUE_EX* pValue);
    uint32_t GetIntValueEx2(const char* strName, ZT_TS_INT_VALUE_EX* pValue, bool bIgnoreCache);
    uint32_t SetIntValue(const char* strName, int64_t nValue);
    uint32_t GetEnumValue(const char* strName, ZT_TS_ENUM_VALUE* pValue, bool bIgnoreCache);
    uint32_t GetEnumValueEx(const char* strName, ZT_TS_ENUM_VALUE_EX* pValue, bool bIgnoreCache);
    uint32_t SetEnumValue(const char* strName, uint32_t nValue);
    uint32_t SetEnumValueByString(const char* strName, const char* strSymbolic);
    uint32_t GetEnumEntrySymbolic(const char* strName, ZT_TS_ENUM_ENTRY* pEntry);
    uint32_t GetFloatValue(const char* strName, ZT_TS_FLOAT_VALUE* pValue, bool bIgnoreCache);
    uint32_t SetFloatValue(const char* strName, float fValue);
    uint32_t GetBoolValue(const char* strName, bool* pbValue);
    uint32_t SetBoolValue(const char* strName, bool bValue);
    uint32_t GetStringValue(const char* strName, ZT_TS_STRING_VALUE* pValue);
    uint32_t SetStringValue(const char* strName, const char* strValue);
    uint32_t SetCommandValue(const char* strName);

    // ---- node properties and acquisition ----
    uint32_t XML_GetNodeAccessMode(const char* strName, uint32_t* penAccessMode);
    uint32_t XML_GetNodeInterfaceType(const char* strName, uint32_t* penInterfaceType);
    // TLParamsLocked := 1, then AcquisitionStart.
    uint32_t SetAcquisitionStart();
    // AcquisitionStop, then TLParamsLocked := 0.
    uint32_t SetAcquisitionStop();

    // ---- node tree (object lock held) ----
    uint32_t InvalidateNodes();
    uint32_t XML_GetRootNode(ZT_XML_NODE_ENTRY* pEntry);
    uint32_t XML_GetChildren(const ZT_XML_NODE_ENTRY* pParent, ZT_XML_NODE_LIST* pList);
    uint32_t XML_GetNodeFeature(const ZT_XML_NODE_ENTRY* pNode, void* pRecord);
    uint32_t XML_UpdateNodeFeature(uint32_t enType, void* pRecord);
    uint32_t XML_RegisterUpdateCallBack(ZT_XML_UpdateCallBack pfnCallBack, void* pUser);

    // ---- feature files (object lock held) ----
    uint32_t FeatureLoad(const char* pFileName, ZT_FEATURE_ERROR_LIST* pErrorList);
    uint32_t FeatureSave(const char* pFileName, ZT_FEATURE_NODE_LIST* pNodeList);
    uint32_t FeatureLoadByString(const std::string& strText);

    // ---- device file access ----
    // nMode 1: device file into the local file; 2: local file into the device file.
    uint32_t FileAccess(const char* pUserFileName, const char* pDevFileName, uint32_t nMode);
    uint32_t FileAccessEx(ZT_TS_FILE_ACCESS_EX* pAccess, uint32_t nMode);
    // Never takes the object lock, nor touches the node-map owner: answers while a transfer
    // or a reload runs on another thread.
    uint32_t GetFileAccessProgress(ZT_TS_FILE_ACCESS_PROGRESS* pProgress);

    // ---- chunks and event lists (object lock held) ----
    // Number of chunk kinds while chunk mode is active.
    uint32_t GetChunkSelectorList(uint32_t* pnChunkCount);
    uint32_t GetEventSelectorList(EventSelectorList* pList);
    // From the description as XML text (a zipped one is unzipped on every call).
    uint32_t GetIFEventSelectorList(EventSelectorMap* pMap);

    // ---- serial registers (no object lock: the serial tunnel has its own) ----
    // Over the port of the last successful LoadXml; ZT_E_BAD_STATE before one.
    uint32_t GetSerialReceivedBuff(void* pBuffer, int64_t nAddress, int64_t nLength);
    uint32_t SetSerialReceivedBuff(const void* pBuffer, int64_t nAddress, int64_t nLength);

    // ---- fixed features (one table; object lock held) ----
    uint32_t GetFixedFeature(EFixedFeature eFeature, void* pRecord);
    uint32_t SetFixedFeature(EFixedFeature eFeature, const FixedValue& value);
    uint32_t GetImageInfo(ZT_TS_IMAGE_BASIC_INFO* pInfo);

    uint32_t GetWidth(ZT_TS_INT_VALUE* p) { return GetFixedFeature(EFixedFeature::Width, p); }
    uint32_t SetWidth(uint32_t n) { return SetFixedU32(EFixedFeature::Width, n); }
    uint32_t GetHeight(ZT_TS_INT_VALUE* p) { return GetFixedFeature(EFixedFeature::Height, p); }
    uint32_t SetHeight(uint32_t n) { return SetFixedU32(EFixedFeature::Height, n); }
    uint32_t GetAOIoffsetX(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::AOIoffsetX, p);
    }
    uint32_t SetAOIoffsetX(uint32_t n) { return SetFixedU32(EFixedFeature::AOIoffsetX, n); }
    uint32_t GetAOIoffsetY(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::AOIoffsetY, p);
    }
    uint32_t SetAOIoffsetY(uint32_t n) { return SetFixedU32(EFixedFeature::AOIoffsetY, n); }
    uint32_t GetAutoExposureTimeLower(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::AutoExposureTimeLower, p);
    }
    uint32_t SetAutoExposureTimeLower(uint32_t n) {
        return SetFixedU32(EFixedFeature::AutoExposureTimeLower, n);
    }
    uint32_t GetAutoExposureTimeUpper(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::AutoExposureTimeUpper, p);
    }
    uint32_t SetAutoExposureTimeUpper(uint32_t n) {
        return SetFixedU32(EFixedFeature::AutoExposureTimeUpper, n);
    }
    uint32_t GetBrightness(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::Brightness, p);
    }
    uint32_t SetBrightness(uint32_t n) { return SetFixedU32(EFixedFeature::Brightness, n); }
    uint32_t GetFrameRate(ZT_TS_FLOAT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::FrameRate, p);
    }
    uint32_t SetFrameRate(float f) { return SetFixedFloat(EFixedFeature::FrameRate, f); }
    uint32_t GetGain(ZT_TS_FLOAT_VALUE* p) { return GetFixedFeature(EFixedFeature::Gain, p); }
    uint32_t SetGain(float f) { return SetFixedFloat(EFixedFeature::Gain, f); }
    uint32_t GetExposureTime(ZT_TS_FLOAT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::ExposureTime, p);
    }
    uint32_t SetExposureTime(float f) { return SetFixedFloat(EFixedFeature::ExposureTime, f); }
    uint32_t GetPixelFormat(ZT_TS_ENUM_VALUE* p) {
        return GetFixedFeature(EFixedFeature::PixelFormat, p);
    }
    uint32_t SetPixelFormat(uint32_t n) { return SetFixedU32(EFixedFeature::PixelFormat, n); }
    uint32_t GetAcquisitionMode(ZT_TS_ENUM_VALUE* p) {
        return GetFixedFeature(EFixedFeature::AcquisitionMode, p);
    }
    uint32_t SetAcquisitionMode(uint32_t n) {
        return SetFixedU32(EFixedFeature::AcquisitionMode, n);
    }
    uint32_t GetGainMode(ZT_TS_ENUM_VALUE* p) {
        return GetFixedFeature(EFixedFeature::GainMode, p);
    }
    uint32_t SetGainMode(uint32_t n) { return SetFixedU32(EFixedFeature::GainMode, n); }
    uint32_t GetExposureAutoMode(ZT_TS_ENUM_VALUE* p) {
        return GetFixedFeature(EFixedFeature::ExposureAutoMode, p);
    }
    uint32_t SetExposureAutoMode(uint32_t n) {
        return SetFixedU32(EFixedFeature::ExposureAutoMode, n);
    }
    uint32_t GetTriggerMode(ZT_TS_ENUM_VALUE* p) {
        return GetFixedFeature(EFixedFeature::TriggerMode, p);
    }
    uint32_t SetTriggerMode(uint32_t n) { return SetFixedU32(EFixedFeature::TriggerMode, n); }
    uint32_t GetTriggerDelay(ZT_TS_FLOAT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::TriggerDelay, p);
    }
    uint32_t SetTriggerDelay(float f) { return SetFixedFloat(EFixedFeature::TriggerDelay, f); }
    uint32_t GetTriggerSource(ZT_TS_ENUM_VALUE* p) {
        return GetFixedFeature(EFixedFeature::TriggerSource, p);
    }
    uint32_t SetTriggerSource(uint32_t n) { return SetFixedU32(EFixedFeature::TriggerSource, n); }
    uint32_t TriggerSoftwareExecute() {
        return SetFixedFeature(EFixedFeature::TriggerSoftwareExecute, FixedValue{});
    }
    uint32_t GetGammaSelector(ZT_TS_ENUM_VALUE* p) {
        return GetFixedFeature(EFixedFeature::GammaSelector, p);
    }
    uint32_t SetGammaSelector(uint32_t n) { return SetFixedU32(EFixedFeature::GammaSelector, n); }
    uint32_t GetGamma(ZT_TS_FLOAT_VALUE* p) { return GetFixedFeature(EFixedFeature::Gamma, p); }
    uint32_t SetGamma(float f) { return SetFixedFloat(EFixedFeature::Gamma, f); }
    uint32_t GetSharpness(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::Sharpness, p);
    }
    uint32_t SetSharpness(uint32_t n) { return SetFixedU32(EFixedFeature::Sharpness, n); }
    uint32_t GetHue(ZT_TS_INT_VALUE* p) { return GetFixedFeature(EFixedFeature::Hue, p); }
    uint32_t SetHue(uint32_t n) { return SetFixedU32(EFixedFeature::Hue, n); }
    uint32_t GetSaturation(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::Saturation, p);
    }
    uint32_t SetSaturation(uint32_t n) { return SetFixedU32(EFixedFeature::Saturation, n); }
    uint32_t GetBalanceWhiteAuto(ZT_TS_ENUM_VALUE* p) {
        return GetFixedFeature(EFixedFeature::BalanceWhiteAuto, p);
    }
    uint32_t SetBalanceWhiteAuto(uint32_t n) {
        return SetFixedU32(EFixedFeature::BalanceWhiteAuto, n);
    }
    uint32_t GetBalanceRatioRed(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::BalanceRatioRed, p);
    }
    uint32_t SetBalanceRatioRed(uint32_t n) {
        return SetFixedU32(EFixedFeature::BalanceRatioRed, n);
    }
    uint32_t GetBalanceRatioGreen(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::BalanceRatioGreen, p);
    }
    uint32_t SetBalanceRatioGreen(uint32_t n) {
        return SetFixedU32(EFixedFeature::BalanceRatioGreen, n);
    }
    uint32_t GetBalanceRatioBlue(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::BalanceRatioBlue, p);
    }
    uint32_t SetBalanceRatioBlue(uint32_t n) {
        return SetFixedU32(EFixedFeature::BalanceRatioBlue, n);
    }
    uint32_t GetDeviceUserID(ZT_TS_STRING_VALUE* p) {
        return GetFixedFeature(EFixedFeature::DeviceUserID, p);
    }
    uint32_t SetDeviceUserID(const char* s) {
        FixedValue value;
        value.pText = s;
        return SetFixedFeature(EFixedFeature::DeviceUserID, value);
    }
    uint32_t GetBurstFrameCount(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::BurstFrameCount, p);
    }
    uint32_t SetBurstFrameCount(uint32_t n) {
        return SetFixedU32(EFixedFeature::BurstFrameCount, n);
    }
    uint32_t GetAcquisitionLineRate(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::AcquisitionLineRate, p);
    }
    uint32_t SetAcquisitionLineRate(uint32_t n) {
        return SetFixedU32(EFixedFeature::AcquisitionLineRate, n);
    }
    uint32_t GetHeartBeatTimeout(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::HeartBeatTimeout, p);
    }
    uint32_t SetHeartBeatTimeout(uint32_t n) {
        return SetFixedU32(EFixedFeature::HeartBeatTimeout, n);
    }
    uint32_t GetBoardDeviceType(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::BoardDeviceType, p);
    }
    uint32_t GetGevSCPSPacketSize(ZT_TS_INT_VALUE* p) {
        return GetFixedFeature(EFixedFeature::GevSCPSPacketSize, p);
    }
    uint32_t SetGevSCPSPacketSize(uint32_t n) {
        return SetFixedU32(EFixedFeature::GevSCPSPacketSize, n);
    }
    uint32_t GetGevSCPD(ZT_TS_INT_VALUE* p) { return GetFixedFeature(EFixedFeature::GevSCPD, p); }
    uint32_t SetGevSCPD(uint32_t n) { return SetFixedU32(EFixedFeature::GevSCPD, n); }
    uint32_t GetGevSCDA(uint32_t* p) { return GetFixedFeature(EFixedFeature::GevSCDA, p); }
    uint32_t GetGevSCSP(uint32_t* p) { return GetFixedFeature(EFixedFeature::GevSCSP, p); }

    // ---- parameter record thread ----
    // Starts one snapshot pass of the image settings into the log (joins an earlier pass).
    uint32_t RecordNeedInfo();
    // Asks the pass to end at its next step and waits for it (see the lock order above).
    void StopRecordThread();

  private:
    friend uint32_t RecordThreadEntry(void* pArg);
    void RecordThreadProc();
    void JoinRecordThread();
    // The frame's state test: node-map owner present and open.
    bool Usable() const { return m_pXmlParse != nullptr && m_bOpen.load(); }
    uint32_t SetFixedU32(EFixedFeature eFeature, uint32_t n) {
        FixedValue value;
        value.nValue = n;
        return SetFixedFeature(eFeature, value);
    }
    uint32_t SetFixedFloat(EFixedFeature eFeature, float f) {
        FixedValue value;
        value.fValue = f;
        return SetFixedFeature(eFeature, value);
    }
    void NotifyStream(uint32_t nWidth, float fExposureTime);
    // The id for log lines of the operations that run without the object lock.
    std::string LogId();

    // Record thread: its handle under its own lock (never held by the thread itself).
    CZTMutex m_recordLock;
    ZT_HANDLE m_hRecordThread = nullptr;
    std::atomic<uint32_t> m_nRecordStop{0};

    std::unique_ptr<CZtXmlParse> m_pXmlParse;
    // Whether m_pXmlParse exists, for the callers that do not take the object lock.
    std::atomic<bool> m_bHasXmlParse{false};
    // Written under the object lock and the id lock, so either lock suffices for reading.
    std::string m_strId;
    CZTMutex m_idLock;
    std::atomic<CTransportLayer*> m_pPort{nullptr};
    // Progress of device file transfers; the node-map owners publish into it.
    FileAccessCounters m_fileAccess;
    IPayloadTimeoutListener* m_pStream = nullptr;  // under the object lock
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bGrabbing{false};
    bool m_bIgnoreCache = false;
    std::vector<uint8_t> m_vecXmlData;
    uint32_t m_nZipFlag = 0;
    // Unzipped description for the interface event list, allocated on first need.
    struct AlignedFree {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, AlignedFree> m_pUnzipBuffer;
    uint32_t m_nUnzippedLength = 0;

    CZTMutex m_objectLock;
    CZTMutex m_selectorLock;
};

}  // namespace nsTessaro
