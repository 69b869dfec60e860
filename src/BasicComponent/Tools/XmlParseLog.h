// Log lines and handlers shared by the CZtXmlParse operations. Every line names the source
// file "XmlParse" and the function "CZtXmlParse::<method>", with the owner's id as context.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "BasicComponent/Tools/GenICamExceptionToCode.h"
#include "log/ZtLog.h"

#define XP_SOURCE "XmlParse.cpp"
// Inside CZtXmlParse methods: method is a string literal.
#define XP_LOG(level, method, ...)                                                         \
    ::nsTessaro::LogPrint((level), XP_SOURCE, __LINE__, "CZtXmlParse::" method, m_chDevID, \
                          __VA_ARGS__)

namespace nsTessaro {

// Groups A (load, tree), B (node features) and C (access mode, interface type): one line for
// what was caught, and the group's status.
uint32_t LogCaughtTree(EGcGroup eGroup, const SGcCaught& caught, const char* pContext,
                       const char* pFunction, int32_t nLine);
// Group D (typed values): "<prefix>, NodeName[%s], <class>[%s]", "... ErrCode[0x%x]" or
// "... Unknow Exception".
uint32_t LogCaughtValue(const SGcCaught& caught, const char* pPrefix, const char* pName,
                        const char* pContext, const char* pFunction, int32_t nLine);

}  // namespace nsTessaro

#define XP_CATCH_TREE(group, method) \
    LogCaughtTree((group), CatchCurrentException(), m_chDevID, "CZtXmlParse::" method, __LINE__)
#define XP_CATCH_VALUE(prefix, name, method)                                                     \
    LogCaughtValue(CatchCurrentException(), (prefix), (name), m_chDevID, "CZtXmlParse::" method, \
                   __LINE__)
