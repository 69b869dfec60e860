/* One well-known camera feature per call, the node name built in: the value records of
 * ZtValueRecords.h for the getters, the value itself for the setters. Some setters switch a
 * companion feature first (the auto mode off before a gain or exposure time, the enable
 * switch on before a gamma, sharpness, hue, saturation or frame rate); the balance ratios
 * select their colour channel. A null handle answers ZT_E_HANDLE and a null record
 * ZT_E_INVALID_PARAM before anything else; a closed device ZT_E_BAD_STATE. */
#ifndef TESSARO_ZT_FIXED_FEATURE_API_H
#define TESSARO_ZT_FIXED_FEATURE_API_H

#include <stdint.h>

#include "ZtExport.h"
#include "ZtImageInfo.h"
#include "ZtValueRecords.h"

ZT_BEGIN_C

ZT_API uint32_t ZT_TS_GetWidth(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetWidth(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetHeight(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetHeight(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetAOIoffsetX(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetAOIoffsetX(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetAOIoffsetY(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetAOIoffsetY(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetAutoExposureTimeLower(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetAutoExposureTimeLower(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetAutoExposureTimeUpper(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetAutoExposureTimeUpper(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetBrightness(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetBrightness(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetFrameRate(void* hHandle, ZT_TS_FLOAT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetFrameRate(void* hHandle, float fValue);
ZT_API uint32_t ZT_TS_GetGain(void* hHandle, ZT_TS_FLOAT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetGain(void* hHandle, float fValue);
ZT_API uint32_t ZT_TS_GetExposureTime(void* hHandle, ZT_TS_FLOAT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetExposureTime(void* hHandle, float fValue);
ZT_API uint32_t ZT_TS_GetPixelFormat(void* hHandle, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetPixelFormat(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetAcquisitionMode(void* hHandle, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetAcquisitionMode(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetGainMode(void* hHandle, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetGainMode(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetExposureAutoMode(void* hHandle, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetExposureAutoMode(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetTriggerMode(void* hHandle, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetTriggerMode(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetTriggerDelay(void* hHandle, ZT_TS_FLOAT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetTriggerDelay(void* hHandle, float fValue);
ZT_API uint32_t ZT_TS_GetTriggerSource(void* hHandle, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetTriggerSource(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetGammaSelector(void* hHandle, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetGammaSelector(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetGamma(void* hHandle, ZT_TS_FLOAT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetGamma(void* hHandle, float fValue);
ZT_API uint32_t ZT_TS_GetSharpness(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetSharpness(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetHue(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetHue(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetSaturation(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetSaturation(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetBalanceWhiteAuto(void* hHandle, ZT_TS_ENUM_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetBalanceWhiteAuto(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetBalanceRatioRed(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetBalanceRatioRed(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetBalanceRatioGreen(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetBalanceRatioGreen(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetBalanceRatioBlue(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetBalanceRatioBlue(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetDeviceUserID(void* hHandle, ZT_TS_STRING_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetDeviceUserID(void* hHandle, const char* strValue);
ZT_API uint32_t ZT_TS_GetBurstFrameCount(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetBurstFrameCount(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetAcquisitionLineRate(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetAcquisitionLineRate(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_TS_GetHeartBeatTimeout(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_TS_SetHeartBeatTimeout(void* hHandle, uint32_t nValue);
/* Executes TriggerSoftware. */
ZT_API uint32_t ZT_TS_TriggerSoftwareExecute(void* hHandle);
/* Width, height, frame rate and pixel formats at once; each failure ends the fill. */
ZT_API uint32_t ZT_TS_GetImageInfo(void* hHandle, ZT_TS_IMAGE_BASIC_INFO* pstInfo);
/* Not offered: ZT_E_NOT_SUPPORTED for every handle, a null one included. */
ZT_API uint32_t ZT_TS_GetFrameSpecInfoAbility(void* hHandle, uint32_t* pnAbility);
ZT_API uint32_t ZT_TS_SetFrameSpecInfoAbility(void* hHandle, uint32_t nAbility);

/* GigE Vision stream-channel registers. The getters answer from the loaded description even
 * while the device is closed; the packet size refuses a write while grabbing. */
ZT_API uint32_t ZT_GIGE_GetGevSCPSPacketSize(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_GIGE_SetGevSCPSPacketSize(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_GIGE_GetGevSCPD(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_GIGE_SetGevSCPD(void* hHandle, uint32_t nValue);
/* Only nValue is written. The two registers cannot be written through this family: the
 * setters answer ZT_E_NOT_SUPPORTED for every handle found. */
ZT_API uint32_t ZT_GIGE_GetGevSCDA(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_GIGE_SetGevSCDA(void* hHandle, uint32_t nValue);
ZT_API uint32_t ZT_GIGE_GetGevSCSP(void* hHandle, ZT_TS_INT_VALUE* pstValue);
ZT_API uint32_t ZT_GIGE_SetGevSCSP(void* hHandle, uint32_t nValue);

ZT_END_C

#endif
