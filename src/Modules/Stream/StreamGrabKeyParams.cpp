// The camera's key parameters, read through the device's node access when grabbing starts.
#include <cstring>

#include "Modules/Base/Common.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/Stream/StreamGrab.h"
#include "Modules/Stream/StreamOwner.h"
#include "Modules/System/SystemManager.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "Tessaro/ZtValueRecords.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

// Reads the camera settings that the stream engine needs into one DeviceKeyParams record.
// GetDeviceKeyParam first points the device's channel selector at this stream when there are
// several channels, reads the basic values, puts the selector back, and then reads the extra
// values if the full set is asked for. KeyReader wraps the node access so that a failed read
// leaves the target untouched. The caller should therefore hand in an initialised record, because
// only a failed Width read ends the call once node access is available.
constexpr uint32_t kPartialModeUnknown = 0xFFFFFFFF;
constexpr uint32_t kLineScan = 1;
constexpr uint32_t kPixelFormatNeedsModel = 0x026000C1;

// Node reads of one parameter set; a failed read leaves the field as it was.
class KeyReader {
  public:
    explicit KeyReader(CGenICam& genICam) : m_genICam(genICam) {}

    bool Readable(const char* pName) {
        uint32_t nMode = 0;
        // A failed mode query counts as not readable, so callers can probe optional nodes that a
        // camera may lack.
        return m_genICam.XML_GetNodeAccessMode(pName, &nMode) == ZT_OK &&
               (nMode == 3 || nMode == 4);
    }
    template <typename T>
    uint32_t Int(const char* pName, T* pOut) {
        ZT_TS_INT_VALUE_EX stValue{};
        const uint32_t nStatus = m_genICam.GetIntValueEx(pName, &stValue);
        if (nStatus == ZT_OK) {
            *pOut = static_cast<T>(stValue.nValue);
        }
        return nStatus;
    }
    uint32_t Enum(const char* pName, uint32_t* pOut, bool bIgnoreCache = false) {
        ZT_TS_ENUM_VALUE stValue{};
        const uint32_t nStatus = m_genICam.GetEnumValue(pName, &stValue, bIgnoreCache);
        if (nStatus == ZT_OK) {
            *pOut = stValue.nValue;
        }
        return nStatus;
    }
    void Float(const char* pName, float* pOut) {
        ZT_TS_FLOAT_VALUE stValue{};
        if (m_genICam.GetFloatValue(pName, &stValue, false) == ZT_OK) {
            *pOut = stValue.fValue;
        }
    }
    void Bool(const char* pName, uint32_t* pOut) {
        bool bValue = false;
        if (m_genICam.GetBoolValue(pName, &bValue) == ZT_OK) {
            *pOut = bValue ? 1 : 0;
        }
    }
    void String32(const char* pName, char* pOut) {
        ZT_TS_STRING_VALUE stValue{};
        if (m_genICam.GetStringValue(pName, &stValue) == ZT_OK) {
            // The target must hold at least 32 bytes. A longer value is cut to 31 characters, and
            // the last byte is set by hand because the copy may bring no terminator.
            std::memcpy(pOut, stValue.strValue, 31);
            pOut[31] = '\0';
        }
    }
    // Entries of ChunkSelector while chunk mode is on; 0 otherwise.
    uint32_t ChunkCount() {
        bool bActive = false;
        // Every failure on the way gives 0, the same answer as chunk mode being off, so a caller
        // cannot tell the two apart.
        if (!Readable("ChunkModeActive") ||
            m_genICam.GetBoolValue("ChunkModeActive", &bActive) != ZT_OK || !bActive) {
            return 0;
        }
        ZT_TS_ENUM_VALUE_EX stValue{};
        return m_genICam.GetEnumValueEx("ChunkSelector", &stValue, false) == ZT_OK
                   ? stValue.nEntryNum
                   : 0;
    }

  private:
    CGenICam& m_genICam;
};

}  // namespace

uint32_t CStreamGrab::GetDeviceKeyParam(DeviceKeyParams* pParams, bool bFull) {
    if (pParams == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // Without a device or its node access nothing is read, and the record is still as the caller
    // passed it.
    CGenICam* pGenICam = m_pDevice != nullptr ? m_pDevice->GetGenICam() : nullptr;
    if (pGenICam == nullptr) {
        return ZT_E_BAD_STATE;
    }
    DeviceKeyParams& p = *pParams;
    // Set before any read, so a camera without the node reports the unknown value and not a valid
    // mode number.
    p.nPartialImageOutputMode = kPartialModeUnknown;
    p.nSeqExpNumber = bFull ? 1 : 0;
    const uint32_t nType = m_pDevice->GetTLayerType();
    const bool bGigE = nType == ZT_TLAYER_GIGE || nType == ZT_TLAYER_FG_GIGE;
    const bool bU3V = nType == ZT_TLAYER_USB3;
    KeyReader reader(*pGenICam);

    uint32_t nChannels = 0;
    // The status is ignored: if the query fails and leaves the count at 0, the device is treated
    // as having a single channel and the selector is left alone.
    m_pDevice->GetStreamChannelNum(&nChannels);
    const bool bSelect = nChannels > 1;
    bool bRestore = false;
    int64_t nOldSelector = 0;
    if (bSelect) {
        // Held across the whole switched stretch so that other users of this lock do not read or
        // set nodes while the selector points at this channel. From here on each return must go
        // through restoreSelector, or the lock stays taken.
        pGenICam->Lock();
        uint32_t nRead = reader.Int("DeviceStreamChannelSelector", &nOldSelector);
        if (nRead != ZT_OK) {
            // Not fatal: the reads go on with whichever channel the device has selected.
            ZT_LOG(ZT_LOG_ERROR, Tag(), "Get DeviceStreamChannelSelector failed! Ret[0x%x]", nRead);
        } else if (nOldSelector != static_cast<int64_t>(m_nStreamIndex)) {
            nRead = pGenICam->SetIntValue("DeviceStreamChannelSelector", m_nStreamIndex);
            if (nRead != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, Tag(),
                       "Set DeviceStreamChannelSelector to %u failed! Ret[0x%x]", m_nStreamIndex,
                       nRead);
            } else {
                // Set only after a successful switch. If the selector was 0 and this stream is 1,
                // it is set to 1 now and back to 0 later; if it was 1 already, nothing is written
                // either time.
                bRestore = true;
            }
        }
    }
    auto restoreSelector = [&]() {
        if (!bSelect) {
            return;
        }
        // The selector is put back before the unlock, so the next holder of the lock finds the old
        // channel selected.
        if (bRestore) {
            const uint32_t nRet =
                pGenICam->SetIntValue("DeviceStreamChannelSelector", nOldSelector);
            if (nRet != ZT_OK) {
                ZT_LOG(ZT_LOG_ERROR, Tag(),
                       "SetIntValue DeviceStreamChannelSelector failed! Ret[0x%x]", nRet);
            }
        }
        pGenICam->Unlock();
    };

    const uint32_t nWidthStatus = reader.Int("Width", &p.nWidth);
    if (nWidthStatus != ZT_OK) {
        restoreSelector();
        return nWidthStatus;
    }
    reader.Int("Height", &p.nHeight);
    // Asked for past the cache, unlike the other enum reads here, so a format changed on the
    // device is seen.
    reader.Enum("PixelFormat", &p.nPixelFormat, true);
    if (reader.Int("PayloadSize", &p.nPayloadSize) != ZT_OK) {
        // Here a failed read is given a definite value, so a payload size from an earlier call
        // cannot survive.
        p.nPayloadSize = 0;
    }
    p.nChunkCount = reader.ChunkCount();
    reader.Int("OffsetX", &p.nOffsetX);
    reader.Int("OffsetY", &p.nOffsetY);
    if (reader.Readable("PartialImageOutputMode") &&
        reader.Enum("PartialImageOutputMode", &p.nPartialImageOutputMode) != ZT_OK) {
        p.nPartialImageOutputMode = kPartialModeUnknown;
    }
    if (reader.Readable("FrameSpecInfo_Reg")) {
        reader.Int("FrameSpecInfo_Reg", &p.nFrameSpecInfoReg);
    }
    if (bU3V) {
        if (reader.Readable("DeviceScanType")) {
            reader.Enum("DeviceScanType", &p.nDeviceScanType);
        }
        // Exposure time belongs to the basic set only for USB3 line-scan cameras; for others it is
        // read further down, at debug log level.
        if (p.nDeviceScanType == kLineScan) {
            reader.Float("ExposureTime", &p.fExposureTime);
        }
        if (reader.Readable("ReadoutFot")) {
            reader.Int("ReadoutFot", &p.nReadoutFot);
        }
    }
    if (bGigE) {
        if (reader.Readable("ImageCompressionMode")) {
            reader.Enum("ImageCompressionMode", &p.nImageCompressionMode);
        }
        if (reader.Readable("GevGVSPExtendedIDMode")) {
            reader.Enum("GevGVSPExtendedIDMode", &p.nGevGVSPExtendedIDMode);
        }
    }
    // With several channels, the reads below run without the lock and with the old selector, so a
    // value that depends on the channel has to be read above this call.
    restoreSelector();

    // The two names are fetched only for this pixel format on the GigE layers; otherwise both
    // fields keep what the caller had in them.
    if (bGigE && p.nPixelFormat == kPixelFormatNeedsModel) {
        reader.String32("DeviceModelName", p.chDeviceModelName);
        reader.String32("DeviceVersion", p.chDeviceVersion);
    }
    if (!bFull) {
        return ZT_OK;
    }
    reader.Int("DeviceUptime", &p.nDeviceUptime);
    uint32_t nSeqEnable = 0;
    if (reader.Readable("SeqExpEnable")) {
        reader.Bool("SeqExpEnable", &nSeqEnable);
    }
    // With the sequence off or its node unreadable, nSeqExpNumber keeps the 1 set at the start.
    if (nSeqEnable != 0 && reader.Readable("SeqExpNumber")) {
        reader.Int("SeqExpNumber", &p.nSeqExpNumber);
    }
    if (reader.Readable("MultiLightControl")) {
        reader.Enum("MultiLightControl", &p.nMultiLightControl);
    }
    // These values are read only when the log level is debug or finer, which saves the node reads
    // otherwise. Code that needs one of them for its work cannot rely on it being filled.
    if (GetSdkContext()->GetLogLevel() >= ZT_LOG_DEBUG) {
        if (bGigE || bU3V) {
            reader.String32("DeviceUserID", p.chDeviceUserID);
            reader.String32("DeviceFirmwareVersion", p.chDeviceFirmwareVersion);
            reader.Int("DeviceMaxThroughput", &p.nDeviceMaxThroughput);
        }
        reader.Enum("AcquisitionMode", &p.nAcquisitionMode);
        reader.Enum("TriggerMode", &p.nTriggerMode);
        reader.Enum("TriggerSource", &p.nTriggerSource);
        reader.Float("ResultingFrameRate", &p.fResultingFrameRate);
        // USB3 line-scan cameras had their exposure time read above, so this avoids a second read.
        if (!(bU3V && p.nDeviceScanType == kLineScan)) {
            reader.Float("ExposureTime", &p.fExposureTime);
        }
        reader.Enum("ExposureAuto", &p.nExposureAuto);
        if (bGigE) {
            reader.Bool("GevPAUSEFrameReception", &p.nGevPAUSEFrameReception);
            reader.Int("GevLinkSpeed", &p.nGevLinkSpeed);
            reader.Int("GevHeartbeatTimeout", &p.nGevHeartbeatTimeout);
            reader.Int("GevSCPSPacketSize", &p.nGevSCPSPacketSize);
            reader.Int("GevSCPD", &p.nGevSCPD);
        }
    }
    return ZT_OK;
}

}  // namespace nsTessaro
