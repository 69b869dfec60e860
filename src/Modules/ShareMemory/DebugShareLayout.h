// Byte layout of the shared debug table: a header, then the process region (one record per
// registered debug tool), then the camera region (one record per shared camera). Little-endian;
// every field is fixed-width so that all processes read the same bytes.
//
// A process is named by its id and its start time (field 22 of /proc/<pid>/stat), which no
// other process can copy. The start times sit in bytes that the format keeps zero: the tail of
// a process record's name field (names are at most 255 characters) and a camera record's last
// 16 bytes. The name fields keep the executable name, for logs.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nsTessaro {

constexpr uint32_t kDebugShareSize = 0x4000000;        // bytes of the table file (sparse)
constexpr uint32_t kDebugRegionBufferSize = 0x100000;  // a participant's buffer per region
constexpr uint32_t kDebugNameSize = 256;               // executable name, terminated
constexpr uint32_t kDebugSerialSize = 64;              // serial number, terminated

struct DebugShareHeader {
    uint32_t nZero;                 // 0, never changed
    uint32_t nProcessRegionLength;  // a multiple of sizeof(DebugProcessRecord)
    uint32_t nCameraRegionLength;   // a multiple of sizeof(DebugCameraRecord)
    uint8_t reserved[16];           // zero, kept by writes
};

struct DebugProcessRecord {
    uint32_t nProcessId;
    char szProcessName[kDebugNameSize];
    uint32_t nStartTimeLow;  // start time of the process, low and high 32 bits
    uint32_t nStartTimeHigh;
    uint8_t reserved[8];
};

struct DebugCameraRecord {
    uint32_t nDevType;  // transport-layer code of the device
    char szSerialNum[kDebugSerialSize];
    uint32_t nCtrlProcessId;  // the owner that has the camera open
    char szCtrlProcessName[kDebugNameSize];
    uint32_t nDebugProcessId;  // the debug tool attached to it; 0 = none
    char szDebugProcessName[kDebugNameSize];
    uint32_t nCtrlStartTimeLow;
    uint32_t nCtrlStartTimeHigh;
    uint32_t nDebugStartTimeLow;
    uint32_t nDebugStartTimeHigh;
};

static_assert(sizeof(DebugShareHeader) == 28, "table header");
static_assert(offsetof(DebugShareHeader, nProcessRegionLength) == 4, "process region length");
static_assert(offsetof(DebugShareHeader, nCameraRegionLength) == 8, "camera region length");
static_assert(sizeof(DebugProcessRecord) == 276, "process record");
static_assert(offsetof(DebugProcessRecord, szProcessName) == 4, "process name");
static_assert(offsetof(DebugProcessRecord, nStartTimeLow) == 260, "process start time");
static_assert(sizeof(DebugCameraRecord) == 604, "camera record");
static_assert(offsetof(DebugCameraRecord, szSerialNum) == 4, "serial number");
static_assert(offsetof(DebugCameraRecord, nCtrlProcessId) == 68, "controlling process");
static_assert(offsetof(DebugCameraRecord, szCtrlProcessName) == 72, "controlling name");
static_assert(offsetof(DebugCameraRecord, nDebugProcessId) == 328, "debugging process");
static_assert(offsetof(DebugCameraRecord, szDebugProcessName) == 332, "debugging name");
static_assert(offsetof(DebugCameraRecord, nCtrlStartTimeLow) == 588, "controlling start time");
static_assert(offsetof(DebugCameraRecord, nDebugStartTimeLow) == 596, "debugging start time");

}  // namespace nsTessaro
