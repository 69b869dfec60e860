/*
 * Builds the camera's feature table, in which a row gives a feature's address, limits and
 * dependencies, together with the ports through which event and chunk data are read. BuildFixed
 * supplies the rows written out by hand, and Build appends those derived from the event and chunk
 * lists. Get runs Build on first use and keeps the result for the rest of the program, so the
 * spans and pointers handed out stay valid and refer to shared constant data. Camera::Impl finds
 * features by name, so renaming a row here means changing the name there as well.
 */
#include "SimFeatures.h"

#include "SimConstants.h"

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace simcam {
namespace {

// CheckValue accepts just these values for PixelFormat, and ImageBytes passes the chosen one on to
// ImageSize, so a new format has to be known there too. The Camera::Impl constructor limits the
// sensor on the basis of 3 bytes a pixel; a wider format would need that limit lowered to keep
// PayloadSize within 32 bits.
constexpr EnumDef kPixelFormats[] = {
    {"Mono8", pf::Mono8},           {"Mono10", pf::Mono10},       {"Mono10Packed", pf::Mono10Packed},
    {"Mono12", pf::Mono12},         {"Mono12Packed", pf::Mono12Packed}, {"Mono16", pf::Mono16},
    {"BayerGR8", pf::BayerGR8},     {"BayerRG8", pf::BayerRG8},   {"BayerGB8", pf::BayerGB8},
    {"BayerBG8", pf::BayerBG8},     {"BayerGR10", pf::BayerGR10}, {"BayerRG10", pf::BayerRG10},
    {"BayerGB10", pf::BayerGB10},   {"BayerBG10", pf::BayerBG10}, {"BayerGR12", pf::BayerGR12},
    {"BayerRG12", pf::BayerRG12},   {"BayerGB12", pf::BayerGB12}, {"BayerBG12", pf::BayerBG12},
    {"RGB8", pf::RGB8},             {"BGR8", pf::BGR8},           {"YUV422_8", pf::YUV422_8},
};
// Shared by TriggerMode and EventNotification. FrameTriggered and NotificationOn test for nonzero
// instead of comparing with a name, so Off has to stay 0.
constexpr EnumDef kOffOn[] = {{"Off", 0}, {"On", 1}};
constexpr EnumDef kAuto[] = {{"Off", 0}, {"Once", 1}, {"Continuous", 2}};
constexpr EnumDef kAcqMode[] = {{"Continuous", 0}, {"SingleFrame", 1}, {"MultiFrame", 2}};
// The values equal kTrigFrameStart, kTrigAcqStart and kTrigBurst in SimDevice.h. They are the keys
// under which TriggerMode is looked up for a selector entry, so a change on one side alone would
// read another trigger's setting.
constexpr EnumDef kTrigSel[] = {{"FrameStart", 0}, {"AcquisitionStart", 1}, {"FrameBurstStart", 2}};
constexpr EnumDef kTrigSrc[] = {{"Software", 0}, {"Line0", 1}, {"Line1", 2}};
constexpr EnumDef kExpMode[] = {{"Timed", 0}, {"TriggerWidth", 1}};
constexpr EnumDef kGammaSel[] = {{"User", 0}, {"sRGB", 1}};
constexpr EnumDef kRatioSel[] = {{"Red", 0}, {"Green", 1}, {"Blue", 2}};
constexpr EnumDef kUserSets[] = {{"Default", 0}, {"UserSet1", 1}, {"UserSet2", 2}};
// The values index m_arrFiles in Camera::Impl. A fourth entry would pass CheckValue, but
// SelectedFile maps an index above 2 to file 0, so the array and that bound have to grow with this
// list.
constexpr EnumDef kFiles[] = {{"Firmware", 0}, {"UserSet1", 1}, {"UserSet2", 2}};
// Same numbers as kFileOpen to kFileDelete in SimDevice.h; change both together.
constexpr EnumDef kFileOps[] = {{"Open", 0}, {"Close", 1}, {"Read", 2}, {"Write", 3}, {"Delete", 4}};
// Same numbers as kModeRead, kModeWrite and kModeReadWrite, which DevFile::mode holds.
constexpr EnumDef kFileModes[] = {{"Read", 0}, {"Write", 1}, {"ReadWrite", 2}};
// Refresh copies DevFile::status into the register unchanged, so these values must keep the
// meaning that field has.
constexpr EnumDef kFileOpStatus[] = {{"Success", 0}, {"Failure", 1}};
constexpr EnumDef kFileStatus[] = {{"Closed", 0}, {"Open", 1}};
// One entry here feeds three places: the choices of EventSelector, the names returned by
// EventName, and the port and four features that Build generates for each event. Ids have to fit
// 16 bits, because EventName and Push take them as uint16_t. The name becomes part of feature
// names, so it must be usable inside one.
constexpr EnumDef kEvents[] = {
    {"AcquisitionStart", ev::AcquisitionStart}, {"AcquisitionEnd", ev::AcquisitionEnd},
    {"FrameStart", ev::FrameStart},             {"FrameEnd", ev::FrameEnd},
    {"ExposureStart", ev::ExposureStart},       {"ExposureEnd", ev::ExposureEnd},
    {"FrameTrigger", ev::FrameTrigger},         {"Test", ev::Test},
    {"SerialPortReceive", ev::SerialPortReceive},
};
// Chunk kinds: entry value = low byte of the chunk id.
constexpr EnumDef kChunks[] = {
    {"Timestamp", 0x01},  {"Gain", 0x02},          {"ExposureTime", 0x03}, {"AverageBrightness", 0x04},
    {"FrameID", 0x05},    {"TriggerIndex", 0x06},  {"LineStatusAll", 0x07}, {"Width", 0x0A},
    {"Height", 0x0B},     {"OffsetX", 0x0C},       {"OffsetY", 0x0D},      {"PixelFormat", 0x0E},
};

// Holds the category of each row, fixed or generated. The rows repeat these names as plain strings
// and the compiler doesn't link the two, so a row with a new category needs its name added here by
// hand.
constexpr const char* kCategories[] = {
    "DeviceControl",   "ImageFormatControl", "AcquisitionControl", "AnalogControl",
    "UserSetControl",  "FileAccessControl",  "EventControl",       "ChunkDataControl",
    "SerialPortControl", "TransportLayerControl",
};

using K = Kind;

// Rows must not overlap, because an address and length have to lead to one register. The 32-byte
// strings step by 0x20; DeviceManufacturerInfo starts at 0x100C0 and its 48 bytes end at 0x100EF,
// below BoardDeviceType at 0x10100. Eight-byte values stand on multiples of 8, hence the gap
// between AcquisitionBurstFrameCount, which ends at 0x12013, and AcquisitionFrameRate at 0x12018.
// The two _RegAddr rows repeat the addresses of the serial buffers as values, so moving a buffer
// means changing both. Designated initialisers must follow the declaration order of FeatureDef,
// and omitted fields keep their defaults.
std::vector<FeatureDef> BuildFixed() {
    // Rows given L refuse writes while TLParamsLocked is nonzero. They set the image window, pixel
    // format, chunks or packet size, or, like UserSetLoad, can replace many settings at once.
    // TLParamsLocked doesn't lock itself, or it could not be cleared again. Write tests lockedBy
    // for null and then reads TLParamsLocked by its tag, so another feature's name here would
    // still lock on TLParamsLocked.
    const char* L = "TLParamsLocked";
    return {
        // Device control
        {.name = "DeviceVendorName", .category = "DeviceControl", .kind = K::String, .access = kRO, .address = 0x10000, .length = 32},
        {.name = "DeviceModelName", .category = "DeviceControl", .kind = K::String, .access = kRO, .address = 0x10020, .length = 32},
        {.name = "DeviceVersion", .category = "DeviceControl", .kind = K::String, .access = kRO, .address = 0x10040, .length = 32},
        {.name = "DeviceFirmwareVersion", .category = "DeviceControl", .kind = K::String, .access = kRO, .address = 0x10060, .length = 32},
        {.name = "DeviceSerialNumber", .category = "DeviceControl", .kind = K::String, .access = kRO, .address = 0x10080, .length = 32},
        {.name = "DeviceUserID", .category = "DeviceControl", .kind = K::String, .access = kRW, .address = 0x100A0, .length = 32, .persist = true},
        {.name = "DeviceManufacturerInfo", .category = "DeviceControl", .kind = K::String, .access = kRO, .address = 0x100C0, .length = 48},
        {.name = "BoardDeviceType", .category = "DeviceControl", .kind = K::Integer, .access = kRO, .address = 0x10100, .length = 4, .max = 0xFFFFFFFF},
        {.name = "TimestampLatch", .category = "DeviceControl", .kind = K::Command, .access = kWO, .address = 0x10104, .length = 4},
        {.name = "TimestampReset", .category = "DeviceControl", .kind = K::Command, .access = kWO, .address = 0x10108, .length = 4},
        {.name = "TimestampLatchValue", .category = "DeviceControl", .kind = K::Integer, .access = kRO, .address = 0x10110, .length = 8, .max = INT64_MAX, .invalidators = "TimestampLatch,TimestampReset", .unit = "ns"},
        // Transport layer
        {.name = "GevTimestampTickFrequency", .category = "TransportLayerControl", .kind = K::Integer, .access = kRO, .address = 0x10118, .length = 8, .max = INT64_MAX, .initInt = 1000000000, .unit = "Hz"},
        {.name = "PayloadSize", .category = "TransportLayerControl", .kind = K::Integer, .access = kRO, .address = 0x10200, .length = 4, .max = 0xFFFFFFFF, .invalidators = "Width,Height,PixelFormat,ChunkModeActive,ChunkEnable", .computed = true},
        {.name = "TLParamsLocked", .category = "TransportLayerControl", .kind = K::Integer, .access = kRW, .address = 0x10204, .length = 4, .max = 1, .visibility = "Invisible"},
        {.name = "GevSCPSPacketSize", .category = "TransportLayerControl", .kind = K::Integer, .access = kRW, .address = 0x10208, .length = 4, .min = 576, .max = 9000, .inc = 4, .lockedBy = L, .persist = true, .initInt = 1500, .unit = "B"},
        {.name = "GevSCPD", .category = "TransportLayerControl", .kind = K::Integer, .access = kRW, .address = 0x1020C, .length = 4, .max = 100000, .persist = true},
        {.name = "GevSCDA", .category = "TransportLayerControl", .kind = K::Integer, .access = kRW, .address = 0x10210, .length = 4, .max = 0xFFFFFFFF},
        {.name = "GevSCSP", .category = "TransportLayerControl", .kind = K::Integer, .access = kRO, .address = 0x10214, .length = 4, .max = 0xFFFF, .initInt = 20202},
        {.name = "GevHeartbeatTimeout", .category = "TransportLayerControl", .kind = K::Integer, .access = kRW, .address = 0x10218, .length = 4, .min = 500, .max = 600000, .initInt = 3000, .unit = "ms"},
        // Image format
        {.name = "SensorWidth", .category = "ImageFormatControl", .kind = K::Integer, .access = kRO, .address = 0x11000, .length = 4, .max = 0xFFFFF},
        {.name = "SensorHeight", .category = "ImageFormatControl", .kind = K::Integer, .access = kRO, .address = 0x11004, .length = 4, .max = 0xFFFFF},
        {.name = "WidthMax", .category = "ImageFormatControl", .kind = K::Integer, .access = kRO, .address = 0x11008, .length = 4, .max = 0xFFFFF, .invalidators = "OffsetX", .computed = true},
        {.name = "HeightMax", .category = "ImageFormatControl", .kind = K::Integer, .access = kRO, .address = 0x1100C, .length = 4, .max = 0xFFFFF, .invalidators = "OffsetY", .computed = true},
        {.name = "Width", .category = "ImageFormatControl", .kind = K::Integer, .access = kRW, .address = 0x11010, .length = 4, .min = 16, .inc = 4, .pMax = "WidthMax", .lockedBy = L, .persist = true},
        {.name = "Height", .category = "ImageFormatControl", .kind = K::Integer, .access = kRW, .address = 0x11014, .length = 4, .min = 2, .inc = 2, .pMax = "HeightMax", .lockedBy = L, .persist = true},
        {.name = "OffsetX", .category = "ImageFormatControl", .kind = K::Integer, .access = kRW, .address = 0x11018, .length = 4, .min = 0, .inc = 2, .pMax = "OffsetXMax", .lockedBy = L, .persist = true},
        {.name = "OffsetY", .category = "ImageFormatControl", .kind = K::Integer, .access = kRW, .address = 0x1101C, .length = 4, .min = 0, .inc = 2, .pMax = "OffsetYMax", .lockedBy = L, .persist = true},
        {.name = "OffsetXMax", .category = "ImageFormatControl", .kind = K::Integer, .access = kRO, .address = 0x11020, .length = 4, .max = 0xFFFFF, .invalidators = "Width", .computed = true, .visibility = "Invisible", .helper = true},
        {.name = "OffsetYMax", .category = "ImageFormatControl", .kind = K::Integer, .access = kRO, .address = 0x11024, .length = 4, .max = 0xFFFFF, .invalidators = "Height", .computed = true, .visibility = "Invisible", .helper = true},
        {.name = "PixelFormat", .category = "ImageFormatControl", .kind = K::Enumeration, .access = kRW, .address = 0x11028, .length = 4, .entries = kPixelFormats, .lockedBy = L, .persist = true, .initInt = pf::Mono8},
        // Acquisition
        {.name = "AcquisitionMode", .category = "AcquisitionControl", .kind = K::Enumeration, .access = kRW, .address = 0x12000, .length = 4, .entries = kAcqMode, .persist = true},
        {.name = "AcquisitionStart", .category = "AcquisitionControl", .kind = K::Command, .access = kWO, .address = 0x12004, .length = 4},
        {.name = "AcquisitionStop", .category = "AcquisitionControl", .kind = K::Command, .access = kWO, .address = 0x12008, .length = 4},
        {.name = "AcquisitionFrameCount", .category = "AcquisitionControl", .kind = K::Integer, .access = kRW, .address = 0x1200C, .length = 4, .min = 1, .max = 65535, .persist = true, .initInt = 1},
        {.name = "AcquisitionBurstFrameCount", .category = "AcquisitionControl", .kind = K::Integer, .access = kRW, .address = 0x12010, .length = 4, .min = 1, .max = 255, .persist = true, .initInt = 1},
        {.name = "AcquisitionFrameRate", .category = "AcquisitionControl", .kind = K::Float, .access = kRW, .address = 0x12018, .length = 8, .fMin = 1, .fMax = 1000, .persist = true, .initFloat = 100, .unit = "Hz"},
        {.name = "AcquisitionFrameRateEnable", .category = "AcquisitionControl", .kind = K::Boolean, .access = kRW, .address = 0x12020, .length = 4, .persist = true},
        {.name = "ResultingFrameRate", .category = "AcquisitionControl", .kind = K::Float, .access = kRO, .address = 0x12028, .length = 8, .fMin = 0, .fMax = 100000, .invalidators = "AcquisitionFrameRate,AcquisitionFrameRateEnable,ExposureTime", .computed = true, .unit = "Hz"},
        {.name = "AcquisitionLineRate", .category = "AcquisitionControl", .kind = K::Integer, .access = kRW, .address = 0x12030, .length = 4, .min = 1, .max = 100000, .persist = true, .initInt = 1000, .unit = "Hz"},
        {.name = "TriggerSelector", .category = "AcquisitionControl", .kind = K::Enumeration, .access = kRW, .address = 0x12040, .length = 4, .entries = kTrigSel, .persist = true},
        {.name = "TriggerMode", .category = "AcquisitionControl", .kind = K::Enumeration, .access = kRW, .address = 0x12044, .length = 4, .entries = kOffOn, .selector = "TriggerSelector", .persist = true},
        {.name = "TriggerSource", .category = "AcquisitionControl", .kind = K::Enumeration, .access = kRW, .address = 0x12048, .length = 4, .entries = kTrigSrc, .selector = "TriggerSelector", .persist = true},
        {.name = "TriggerSoftware", .category = "AcquisitionControl", .kind = K::Command, .access = kWO, .address = 0x1204C, .length = 4, .selector = "TriggerSelector"},
        {.name = "TriggerDelay", .category = "AcquisitionControl", .kind = K::Float, .access = kRW, .address = 0x12050, .length = 8, .fMin = 0, .fMax = 1000000, .selector = "TriggerSelector", .persist = true, .unit = "us"},
        {.name = "ExposureMode", .category = "AcquisitionControl", .kind = K::Enumeration, .access = kRW, .address = 0x12060, .length = 4, .entries = kExpMode, .persist = true},
        {.name = "ExposureTime", .category = "AcquisitionControl", .kind = K::Float, .access = kRW, .address = 0x12068, .length = 8, .fMin = 10, .fMax = 1000000, .persist = true, .initFloat = 10000, .unit = "us"},
        {.name = "ExposureAuto", .category = "AcquisitionControl", .kind = K::Enumeration, .access = kRW, .address = 0x12070, .length = 4, .entries = kAuto, .persist = true},
        {.name = "AutoExposureTimeLowerLimit", .category = "AcquisitionControl", .kind = K::Integer, .access = kRW, .address = 0x12074, .length = 4, .min = 10, .max = 1000000, .persist = true, .initInt = 100, .unit = "us"},
        {.name = "AutoExposureTimeUpperLimit", .category = "AcquisitionControl", .kind = K::Integer, .access = kRW, .address = 0x12078, .length = 4, .min = 10, .max = 1000000, .persist = true, .initInt = 100000, .unit = "us"},
        // Analog
        {.name = "Gain", .category = "AnalogControl", .kind = K::Float, .access = kRW, .address = 0x12100, .length = 8, .fMin = 0, .fMax = 24, .persist = true, .unit = "dB"},
        {.name = "GainAuto", .category = "AnalogControl", .kind = K::Enumeration, .access = kRW, .address = 0x12108, .length = 4, .entries = kAuto, .persist = true},
        {.name = "Brightness", .category = "AnalogControl", .kind = K::Integer, .access = kRW, .address = 0x1210C, .length = 4, .max = 255, .persist = true, .initInt = 128},
        {.name = "GammaSelector", .category = "AnalogControl", .kind = K::Enumeration, .access = kRW, .address = 0x12110, .length = 4, .entries = kGammaSel, .persist = true},
        {.name = "Gamma", .category = "AnalogControl", .kind = K::Float, .access = kRW, .address = 0x12118, .length = 8, .fMin = 0.1, .fMax = 4, .persist = true, .initFloat = 1},
        {.name = "GammaEnable", .category = "AnalogControl", .kind = K::Boolean, .access = kRW, .address = 0x12120, .length = 4, .persist = true},
        {.name = "Sharpness", .category = "AnalogControl", .kind = K::Integer, .access = kRW, .address = 0x12124, .length = 4, .max = 100, .persist = true},
        {.name = "SharpnessEnable", .category = "AnalogControl", .kind = K::Boolean, .access = kRW, .address = 0x12128, .length = 4, .persist = true},
        {.name = "Hue", .category = "AnalogControl", .kind = K::Integer, .access = kRW, .address = 0x1212C, .length = 4, .max = 360, .persist = true},
        {.name = "HueEnable", .category = "AnalogControl", .kind = K::Boolean, .access = kRW, .address = 0x12130, .length = 4, .persist = true},
        {.name = "Saturation", .category = "AnalogControl", .kind = K::Integer, .access = kRW, .address = 0x12134, .length = 4, .max = 200, .persist = true, .initInt = 100},
        {.name = "SaturationEnable", .category = "AnalogControl", .kind = K::Boolean, .access = kRW, .address = 0x12138, .length = 4, .persist = true},
        {.name = "BalanceWhiteAuto", .category = "AnalogControl", .kind = K::Enumeration, .access = kRW, .address = 0x1213C, .length = 4, .entries = kAuto, .persist = true},
        {.name = "BalanceRatioSelector", .category = "AnalogControl", .kind = K::Enumeration, .access = kRW, .address = 0x12140, .length = 4, .entries = kRatioSel, .persist = true},
        {.name = "BalanceRatio", .category = "AnalogControl", .kind = K::Integer, .access = kRW, .address = 0x12144, .length = 4, .max = 4095, .selector = "BalanceRatioSelector", .persist = true, .initInt = 1024},
        // User sets
        {.name = "UserSetSelector", .category = "UserSetControl", .kind = K::Enumeration, .access = kRW, .address = 0x13000, .length = 4, .entries = kUserSets},
        {.name = "UserSetLoad", .category = "UserSetControl", .kind = K::Command, .access = kWO, .address = 0x13004, .length = 4, .lockedBy = L},
        {.name = "UserSetSave", .category = "UserSetControl", .kind = K::Command, .access = kWO, .address = 0x13008, .length = 4},
        {.name = "UserSetDefault", .category = "UserSetControl", .kind = K::Enumeration, .access = kRW, .address = 0x1300C, .length = 4, .entries = kUserSets},
        // File access
        {.name = "FileSelector", .category = "FileAccessControl", .kind = K::Enumeration, .access = kRW, .address = 0x14000, .length = 4, .entries = kFiles},
        {.name = "FileOperationSelector", .category = "FileAccessControl", .kind = K::Enumeration, .access = kRW, .address = 0x14004, .length = 4, .entries = kFileOps, .selector = "FileSelector"},
        {.name = "FileOperationExecute", .category = "FileAccessControl", .kind = K::Command, .access = kWO, .address = 0x14008, .length = 4, .selector = "FileSelector"},
        {.name = "FileOpenMode", .category = "FileAccessControl", .kind = K::Enumeration, .access = kRW, .address = 0x1400C, .length = 4, .entries = kFileModes, .selector = "FileSelector"},
        {.name = "FileAccessOffset", .category = "FileAccessControl", .kind = K::Integer, .access = kRW, .address = 0x14010, .length = 4, .max = 0x7FFFFFFF, .selector = "FileSelector", .unit = "B"},
        {.name = "FileAccessLength", .category = "FileAccessControl", .kind = K::Integer, .access = kRW, .address = 0x14014, .length = 4, .max = kFileAccessBufferSize, .selector = "FileSelector", .unit = "B"},
        {.name = "FileOperationStatus", .category = "FileAccessControl", .kind = K::Enumeration, .access = kRO, .address = 0x14018, .length = 4, .entries = kFileOpStatus, .invalidators = "FileSelector,FileOperationExecute", .computed = true},
        {.name = "FileOperationResult", .category = "FileAccessControl", .kind = K::Integer, .access = kRO, .address = 0x1401C, .length = 4, .max = 0xFFFFFFFF, .invalidators = "FileSelector,FileOperationExecute", .computed = true},
        {.name = "FileSize", .category = "FileAccessControl", .kind = K::Integer, .access = kRO, .address = 0x14020, .length = 4, .max = 0xFFFFFFFF, .invalidators = "FileSelector,FileOperationExecute", .computed = true, .unit = "B"},
        {.name = "FileStatus", .category = "FileAccessControl", .kind = K::Enumeration, .access = kRO, .address = 0x14024, .length = 4, .entries = kFileStatus, .invalidators = "FileSelector,FileOperationExecute", .computed = true},
        {.name = "FileAccessBuffer", .category = "FileAccessControl", .kind = K::Register, .access = kRW, .address = 0x14100, .length = kFileAccessBufferSize},
        // Events (the per-event data features follow below)
        {.name = "EventSelector", .category = "EventControl", .kind = K::Enumeration, .access = kRW, .address = 0x16000, .length = 4, .entries = kEvents, .persist = true, .initInt = ev::AcquisitionStart},
        {.name = "EventNotification", .category = "EventControl", .kind = K::Enumeration, .access = kRW, .address = 0x16004, .length = 4, .entries = kOffOn, .selector = "EventSelector", .persist = true},
        // Chunks (the chunk data features follow below)
        {.name = "ChunkModeActive", .category = "ChunkDataControl", .kind = K::Boolean, .access = kRW, .address = 0x17000, .length = 4, .lockedBy = L, .persist = true},
        {.name = "ChunkSelector", .category = "ChunkDataControl", .kind = K::Enumeration, .access = kRW, .address = 0x17004, .length = 4, .entries = kChunks, .persist = true, .initInt = 0x01},
        {.name = "ChunkEnable", .category = "ChunkDataControl", .kind = K::Boolean, .access = kRW, .address = 0x17008, .length = 4, .selector = "ChunkSelector", .lockedBy = L, .persist = true, .initInt = 1},
        // Serial tunnel
        {.name = "SerialPortEnable", .category = "SerialPortControl", .kind = K::Boolean, .access = kRW, .address = 0x18000, .length = 4},
        {.name = "TransmitQueueMaxCharacterCount", .category = "SerialPortControl", .kind = K::Integer, .access = kRO, .address = 0x18004, .length = 4, .max = 0xFFFF, .initInt = kSerialQueueCapacity},
        {.name = "ReceiveQueueMaxCharacterCount", .category = "SerialPortControl", .kind = K::Integer, .access = kRO, .address = 0x18008, .length = 4, .max = 0xFFFF, .initInt = kSerialQueueCapacity},
        {.name = "TransmitQueueCurrentCharacterCount", .category = "SerialPortControl", .kind = K::Integer, .access = kRO, .address = 0x1800C, .length = 4, .max = 0xFFFF, .computed = true},
        {.name = "ReceiveQueueCurrentCharacterCount", .category = "SerialPortControl", .kind = K::Integer, .access = kRO, .address = 0x18010, .length = 4, .max = 0xFFFF, .computed = true},
        {.name = "ReceiveQueueClear", .category = "SerialPortControl", .kind = K::Command, .access = kWO, .address = 0x18014, .length = 4},
        {.name = "SerialTransmitBuff_RegAddr", .category = "SerialPortControl", .kind = K::Integer, .access = kRO, .address = 0x18018, .length = 4, .max = 0xFFFFFFFF, .initInt = 0x18100},
        {.name = "SerialReceiveBuff_RegAddr", .category = "SerialPortControl", .kind = K::Integer, .access = kRO, .address = 0x1801C, .length = 4, .max = 0xFFFFFFFF, .initInt = 0x18600},
        {.name = "SerialTransmitBuff", .category = "SerialPortControl", .kind = K::Register, .access = kWO, .address = 0x18100, .length = 4 + kSerialQueueCapacity, .visibility = "Guru"},
        {.name = "SerialReceiveBuff", .category = "SerialPortControl", .kind = K::Register, .access = kRO, .address = 0x18600, .length = kSerialQueueCapacity, .computed = true, .visibility = "Guru"},
    };
}

// Names built at run time need stable storage.
const char* Keep(std::string s) {
    // A deque keeps its elements in place when push_back adds more, so pointers returned earlier
    // stay good. A growing vector would move the strings, and a short string that stores its
    // characters inside the object would leave its old c_str() dangling.
    static std::deque<std::string> store;
    // Entries are not removed or shared, so equal texts take up space twice. That stays bounded
    // because the callers run inside Build, which runs once.
    store.push_back(std::move(s));
    return store.back().c_str();
}

// Filled by Build and constant afterwards; the elements' addresses may be handed out because
// neither vector grows again.
struct Tables {
    std::vector<FeatureDef> features;
    std::vector<PortDef> ports;
};

// Works from kEvents and its own chunk list and must not call features(), ports() or
// findFeature(). Those go through Get, whose static is still being initialised at this point, and
// entering that initialisation again is undefined.
Tables Build() {
    Tables t;
    // The fixed rows come first, and findFeature returns the first match, so a generated row with
    // the name of a fixed one would be hidden.
    t.features = BuildFixed();
    for (const EnumDef& e : kEvents) {
        // For the entry FrameStart this yields EventFrameStart, EventFrameStartTimestamp,
        // EventFrameStartFrameID and EventFrameStartData, all but the first read through
        // EventFrameStartPort.
        std::string base = std::string("Event") + e.name;
        // Kept once and used by the port and its three data rows, so their names can't drift
        // apart.
        const char* port = Keep(base + "Port");
        t.ports.push_back({port, false, static_cast<uint32_t>(e.value), "EventControl"});
        // Has no address or port: the value is the event id itself, fixed when the table is built.
        t.features.push_back({.name = Keep(base), .category = "EventControl", .kind = K::Constant, .access = kRO, .initInt = e.value});
        // On a port the address is an offset into the event payload, not a camera register. 0, 8
        // and kEventDataOffset have to match where Camera::Impl::Push writes the time, the frame
        // id and the data. Push stores the numbers big-endian, so these rows don't set
        // littleEndian, unlike the chunk rows below.
        t.features.push_back({.name = Keep(base + "Timestamp"), .category = "EventControl", .kind = K::Integer, .access = kRO, .address = 0, .length = 8, .max = INT64_MAX, .port = port, .unit = "ns"});
        t.features.push_back({.name = Keep(base + "FrameID"), .category = "EventControl", .kind = K::Integer, .access = kRO, .address = 8, .length = 8, .max = INT64_MAX, .port = port});
        // Spans the largest data block, whatever the event carried; Push zeroes the payload first,
        // so the bytes behind shorter data read as 0.
        t.features.push_back({.name = Keep(base + "Data"), .category = "EventControl", .kind = K::Register, .access = kRO, .address = kEventDataOffset, .length = kEventDataMax, .port = port});
    }
    // The parts in which the chunk rows differ; the loop below adds what they share.
    struct ChunkField {
        const char* name;
        uint32_t id;
        Kind kind;
        // In bytes from the start of the chunk's payload, so offset + length must stay within that
        // chunk's length in kChunkKinds.
        uint32_t offset, length;
        // Raw units per unit of the feature, used as a divisor for fMax. With 1000 for ChunkGain,
        // a raw 6000 stands for 6 dB. It must not be 0.
        double scale;
        const char* unit;
    };
    // A field may cover just part of its payload: ChunkTimestamp takes bytes 8 to 15 of 16, and
    // the width, height and offset fields take the first 2 bytes of 4. Since the values are
    // little-endian, those 2 bytes are the low half, enough for values up to 65535.
    const ChunkField chunks[] = {
        {"ChunkTimestamp", chunk::Timestamp, K::Integer, 8, 8, 1, "ns"},
        {"ChunkGain", chunk::Gain, K::Scaled, 0, 4, 1000, "dB"},
        {"ChunkExposureTime", chunk::ExposureTime, K::Scaled, 0, 4, 1, "us"},
        {"ChunkAverageBrightness", chunk::AverageBrightness, K::Integer, 0, 4, 1, nullptr},
        {"ChunkFrameID", chunk::FrameCounter, K::Integer, 0, 4, 1, nullptr},
        {"ChunkTriggerIndex", chunk::TriggerIndex, K::Integer, 0, 4, 1, nullptr},
        {"ChunkLineStatusAll", chunk::LineStatus, K::Integer, 0, 4, 1, nullptr},
        {"ChunkWidth", chunk::Width, K::Integer, 0, 2, 1, nullptr},
        {"ChunkHeight", chunk::Height, K::Integer, 0, 2, 1, nullptr},
        {"ChunkOffsetX", chunk::OffsetX, K::Integer, 0, 2, 1, nullptr},
        {"ChunkOffsetY", chunk::OffsetY, K::Integer, 0, 2, 1, nullptr},
        {"ChunkPixelFormat", chunk::PixelFormat, K::Integer, 0, 4, 1, nullptr},
    };
    for (const ChunkField& c : chunks) {
        // Each chunk gets a port of its own because a port carries a single chunk id; ChunkGain is
        // read through ChunkGainPort. The field names are literals and need no Keep, but this
        // joined name does.
        const char* port = Keep(std::string(c.name) + "Port");
        t.ports.push_back({port, true, c.id, "ChunkDataControl"});
        // Largest unsigned value of the field: 2 bytes give 65535 and 4 bytes give 4294967295.
        // Eight bytes are handled apart, since a shift by 64 is undefined and the limit is a
        // signed 64-bit number. The 1 is widened first because a shift by 32 would not fit an int.
        int64_t max = c.length == 8 ? INT64_MAX : (int64_t(1) << (8 * c.length)) - 1;
        // Integer and scaled fields share this row. For ChunkGain fMax becomes 4294967295 / 1000 =
        // 4294967.295; the integer fields have scale 1, so there fMax equals max apart from
        // rounding to double.
        t.features.push_back({.name = c.name, .category = "ChunkDataControl", .kind = c.kind, .access = kRO,
                              .address = c.offset, .length = c.length, .max = max, .fMin = 0,
                              .fMax = double(max) / c.scale, .port = port, .littleEndian = true,
                              .unit = c.unit, .scale = c.scale});
    }
    return t;
}

const Tables& Get() {
    // A static local is initialised once even when several threads arrive together, and later
    // calls return the same object. Waiting for first use also avoids depending on the order in
    // which other files set up their globals.
    static const Tables t = Build();
    return t;
}

}  // namespace

// The span refers to the static table and doesn't own it, so callers may keep it, and pointers to
// its rows, without copying.
std::span<const FeatureDef> features() { return Get().features; }
std::span<const PortDef> ports() { return Get().ports; }
std::span<const char* const> categories() { return kCategories; }

// Compares whole names with case, row by row, so a result that is needed often is better kept, as
// Camera::Impl does with its tags. A null or unknown name gives null. EventName and Payload use
// the result for EventSelector and ChunkSelector without a check, so those two rows have to exist
// under exactly these names.
const FeatureDef* findFeature(const char* name) {
    if (!name) return nullptr;
    for (const FeatureDef& f : Get().features)
        if (std::strcmp(f.name, name) == 0) return &f;
    return nullptr;
}

}  // namespace simcam
