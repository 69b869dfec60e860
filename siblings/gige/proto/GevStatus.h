// Status values of the GigE Vision engine. Device-side failures get codes of the transport's
// own range (0x800002xx) so that a caller can tell a refused request from a silent device.
#pragma once

#include <Tessaro/ZtErrorCode.h>

#include <cstdint>

namespace gevproto {

using Status = uint32_t;

inline constexpr Status kOk = ZT_OK;
inline constexpr Status kErrInvalidParam = ZT_E_INVALID_PARAM;
inline constexpr Status kErrBadState = ZT_E_BAD_STATE;
inline constexpr Status kErrNoResource = ZT_E_NO_RESOURCE;
inline constexpr Status kErrNoData = ZT_E_NO_DATA;
inline constexpr Status kErrNotSupported = ZT_E_NOT_SUPPORTED;
inline constexpr Status kErrBufferTooSmall = ZT_E_BUFFER_TOO_SMALL;
inline constexpr Status kErrBufferRegistered = ZT_E_BUFFER_REGISTERED;
inline constexpr Status kErrBufferNotFound = ZT_E_BUFFER_NOT_FOUND;

// The device answered with a failure status that has no closer code below.
inline constexpr Status kErrDevice = 0x80000200u;
inline constexpr Status kErrNotImplemented = 0x80000201u;       // device: command not implemented
inline constexpr Status kErrInvalidAddress = 0x80000202u;       // device: address not mapped
inline constexpr Status kErrAccessDenied = ZT_E_ACCESS_DENIED;  // device: no privilege
inline constexpr Status kErrBusy = 0x80000204u;                 // device: busy
inline constexpr Status kErrBadPacket = ZT_E_BAD_PACKET;        // malformed or inconsistent answer
inline constexpr Status kErrTimeout = ZT_E_COMM;                // no answer after every retry
inline constexpr Status kErrWriteProtect = 0x80000207u;         // device: register read-only
inline constexpr Status kErrDeviceParam = 0x80000208u;          // device: invalid parameter
inline constexpr Status kErrBadAlignment = 0x80000209u;         // device: misaligned access
inline constexpr Status kErrSocket = 0x8000020Au;               // local socket failure

// GVCP status word of an acknowledge mapped to an engine status.
Status StatusFromGvcp(uint16_t gvcpStatus);

}  // namespace gevproto
