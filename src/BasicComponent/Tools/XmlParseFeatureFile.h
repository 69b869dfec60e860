// Pieces shared by the feature file save and load of CZtXmlParse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "BasicComponent/Tools/GenICamExceptionToCode.h"

namespace nsTessaro {

// A header line of a feature file (magic, version, information, board type) holds at most
// this many characters; a longer one makes the file unreadable.
constexpr size_t kFeatureHeaderLineMax = 1023;
constexpr const char* kBoardDeviceType = "BoardDeviceType";
constexpr const char* kBoardTypeKey = "BoardDeviceType = ";
constexpr const char* kProductGuidKey = "Product GUID";

// "<prefix>, <class>[<what>]", "<prefix>, ErrCode[0x%x]" or "<prefix>, Unknow Exception";
// returns the status of the values group.
uint32_t LogCaughtFeatureFile(const SGcCaught& caught, const std::string& strPrefix,
                              const char* pContext, const char* pFunction, int32_t nLine);

}  // namespace nsTessaro
