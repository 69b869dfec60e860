// Records that device operations take by pointer; the device family needs only their names,
// their layouts are the exports' own.
#pragma once

#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtFeatureFile.h"

typedef struct _ZT_TS_MATCH_INFO_REQUEST_ ZT_TS_MATCH_INFO_REQUEST;
typedef struct _ZT_TS_TRANSMISSION_TYPE_INFO_ ZT_TS_TRANSMISSION_TYPE_INFO;
typedef struct _ZT_TS_NET_TRANSFER_INFO_ ZT_TS_NET_TRANSFER_INFO;
typedef struct _ZT_TS_ACTION_COMMAND_INFO_ ZT_TS_ACTION_COMMAND_INFO;
typedef struct _ZT_TS_ACTION_COMMAND_RESULT_LIST_ ZT_TS_ACTION_COMMAND_RESULT_LIST;

namespace nsTessaro {

class CGenICam;
class CMediaProcess;
class CTransportLayer;
class CDeviceEventGrab;
class CZtRender;
class CSerialPortManager;
class CStreamGrab;

// Producer index of devices that no GenTL producer serves.
constexpr uint32_t ZT_NO_CTI_INDEX = 0xFFFFFFFFu;

}  // namespace nsTessaro
