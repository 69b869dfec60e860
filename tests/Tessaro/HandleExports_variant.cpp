// The handle exports of devices, node maps and streams through libTessaro.so's public
// header, with fake transports and producers beside the library: the argument checks of
// every export, unknown and destroyed handles, the class of handle each export accepts and
// the stream-handle fallback, and that every export leaves its handle destroyable.
#include <functional>
#include <string>
#include <vector>

#include <Tessaro/Tessaro.h>

#include "kit/ScriptedFakes.h"

using namespace tessaro_test;

namespace {

using Call = std::function<uint32_t(void*)>;

// One export: the call with every argument in place, then one call per required pointer
// with that pointer null.
struct ExportRow {
    // Also the key by which TakesStreams and NeedsStreamDevice sort the exports, so it must be
    // spelled as in their lists; a row with another spelling would be tested against the wrong
    // expectation.
    const char* pName;
    // Takes the handle and nothing else: the other arguments are fixed in the lambda, so one loop
    // can run the whole table with a null, an unknown, a destroyed or a live handle.
    Call call;
    // Empty where the table demands no pointer. The index in this list is the number printed with
    // a failure, as in GetIntValue #0 for the name and #1 for the output.
    std::vector<Call> nullCalls;
    // ZT_E_HANDLE unless the row says otherwise; GetAllMatchInfo is the one row that does, with
    // ZT_E_NOT_SUPPORTED.
    uint32_t nUnknown = ZT_E_HANDLE;  // what a value that names nothing gets
};

// Does nothing: it gives RegisterImageCallBackEx a callback that is not null, where the other
// registration rows pass null.
void ImageCallback(uint8_t*, ZT_TS_FRAME_INFO*, void*) {}

// Arguments that every row points into.
struct Args {
    // Members start out zeroed or with a fixed value, and rows share them: n alone is handed to
    // many exports. What one row writes a later row may read, so a value found here after a whole
    // pass means little, except for hOut, which only the GetStreamHandle row passes.
    ZT_TS_DEVICE_INFO stDevInfo{};
    ZT_TS_MATCH_INFO_REQUEST stMatch{};
    ZT_TS_NET_DETECT_INFO stDetect{};
    ZT_TS_INT_VALUE stInt{};
    ZT_TS_INT_VALUE_EX stIntEx{};
    ZT_TS_ENUM_VALUE stEnum{};
    ZT_TS_ENUM_VALUE_EX stEnumEx{};
    ZT_TS_ENUM_ENTRY stEntry{};
    ZT_TS_FLOAT_VALUE stFloat{};
    ZT_TS_STRING_VALUE stString{};
    ZT_XML_NODE_ENTRY stNode{};
    ZT_XML_NODE_LIST stNodes{};
    ZT_XML_FEATURE_INTEGER stFeature{};
    ZT_FEATURE_NODE_LIST stSaveList{};
    ZT_FEATURE_ERROR_LIST stErrors{};
    // Under a directory that is not expected to exist, as pPath is too, so a call that gets as far
    // as the local file fails to open it and leaves nothing on disk.
    ZT_TS_FILE_ACCESS stFile{"/nonexistent/tessaro-local.bin", "UserSet1"};
    ZT_TS_FILE_ACCESS_EX stFileEx{};
    ZT_TS_FILE_ACCESS_PROGRESS stProgress{};
    ZT_TS_FRAME_OUT stFrameOut{};
    ZT_TS_FRAME_INFO stFrameInfo{};
    ZT_TS_FRAME_INFO_OBSOLETE stObsolete{};
    uint8_t data[64]{};
    uint32_t n = 0;
    uint64_t n64 = 0;
    bool b = false;
    void* hOut = nullptr;
    const char* pPath = "/nonexistent/tessaro-features.ini";
    uint8_t xml[16]{};

    // Some arguments point at other members of the same object. A copied Args would go on pointing
    // into the one it was copied from, so the fixture keeps a single object and Rows takes it by
    // reference.
    Args() {
        stMatch.nType = ZT_MATCH_TYPE_NET_DETECT;
        stMatch.pInfo = &stDetect;
        // The request carries a block of the kind named by nType, so the size must be that of the
        // struct behind pInfo.
        stMatch.nInfoSize = sizeof(stDetect);
        stFileEx.pUserFileBuf = data;
        stFileEx.nFileBufSize = sizeof(data);
        stFileEx.pDevFileName = "UserSet1";
    }
};

// Every handle export that answers a status. Frame waits use timeout 0, so a live pass
// never blocks.
std::vector<ExportRow> Rows(Args& a) {
    auto* d = a.data;
    const uint32_t nd = sizeof(a.data);
    // In each row the first call has its arguments in place, so with a bad handle only the handle
    // can be at fault, and each null call spoils exactly one required pointer, so a failure names
    // the missing check. A pointer without a null call is not demanded by this table:
    // RegisterBuffer's last argument is null even in the first call.
    return {
        // ---- device connection and information ----
        {"OpenDevice", [&](void* h) { return ZT_TS_OpenDevice(h, 1, 0); }, {}},
        {"CloseDevice", [&](void* h) { return ZT_TS_CloseDevice(h); }, {}},
        {"OpenParamsGUI", [&](void* h) { return ZT_TS_OpenParamsGUI(h); }, {}},
        {"GetDeviceInfo",
         [&](void* h) { return ZT_TS_GetDeviceInfo(h, &a.stDevInfo); },
         {[&](void* h) { return ZT_TS_GetDeviceInfo(h, nullptr); }}},
        {"GetAllMatchInfo",
         [&](void* h) { return ZT_TS_GetAllMatchInfo(h, &a.stMatch); },
         {[&](void* h) { return ZT_TS_GetAllMatchInfo(h, nullptr); }},
         ZT_E_NOT_SUPPORTED},
        {"OpenDeviceForUpgrade", [&](void* h) { return ZT_TS_OpenDeviceForUpgrade(h, 1, 0); }, {}},
        {"LocalUpgrade", [&](void* h) { return ZT_TS_LocalUpgrade(h, a.pPath); }, {[&](void* h) {
             return ZT_TS_LocalUpgrade(h, nullptr);
         }}},
        {"GetUpgradeProcess",
         [&](void* h) { return ZT_TS_GetUpgradeProcess(h, &a.n); },
         {[&](void* h) { return ZT_TS_GetUpgradeProcess(h, nullptr); }}},
        {"ReadMemory", [&](void* h) { return ZT_TS_ReadMemory(h, d, 0x10000, 4); }, {[&](void* h) {
             return ZT_TS_ReadMemory(h, nullptr, 0x10000, 4);
         }}},
        {"WriteMemory",
         [&](void* h) { return ZT_TS_WriteMemory(h, d, 0x10000, 4); },
         {[&](void* h) { return ZT_TS_WriteMemory(h, nullptr, 0x10000, 4); }}},
        {"ReadDebugInfo", [&](void* h) { return ZT_TS_ReadDebugInfo(h, 0, d, 4); }, {[&](void* h) {
             return ZT_TS_ReadDebugInfo(h, 0, nullptr, 4);
         }}},
        {"WriteDebugInfo",
         [&](void* h) { return ZT_TS_WriteDebugInfo(h, 0, d, 4); },
         {[&](void* h) { return ZT_TS_WriteDebugInfo(h, 0, nullptr, 4); }}},
        {"IsDriverWorking", [&](void* h) { return ZT_TS_IsDriverWorking(h); }, {}},
        {"GetBoardDeviceType",
         [&](void* h) { return ZT_TS_GetBoardDeviceType(h, &a.stInt); },
         {[&](void* h) { return ZT_TS_GetBoardDeviceType(h, nullptr); }}},
        // ---- typed values ----
        {"GetIntValue",
         [&](void* h) { return ZT_TS_GetIntValue(h, "Width", &a.stInt); },
         {[&](void* h) { return ZT_TS_GetIntValue(h, nullptr, &a.stInt); },
          [&](void* h) { return ZT_TS_GetIntValue(h, "Width", nullptr); }}},
        {"SetIntValue", [&](void* h) { return ZT_TS_SetIntValue(h, "Width", 64); }, {[&](void* h) {
             // A setter of a number takes one pointer, the name, and so has one null call, where
             // the getter above has two.
             return ZT_TS_SetIntValue(h, nullptr, 64);
         }}},
        {"GetIntValueEx",
         [&](void* h) { return ZT_TS_GetIntValueEx(h, "Width", &a.stIntEx); },
         {[&](void* h) { return ZT_TS_GetIntValueEx(h, nullptr, &a.stIntEx); },
          [&](void* h) { return ZT_TS_GetIntValueEx(h, "Width", nullptr); }}},
        {"SetIntValueEx",
         [&](void* h) { return ZT_TS_SetIntValueEx(h, "Width", 64); },
         {[&](void* h) { return ZT_TS_SetIntValueEx(h, nullptr, 64); }}},
        {"GetEnumValue",
         [&](void* h) { return ZT_TS_GetEnumValue(h, "PixelFormat", &a.stEnum); },
         {[&](void* h) { return ZT_TS_GetEnumValue(h, nullptr, &a.stEnum); },
          [&](void* h) { return ZT_TS_GetEnumValue(h, "PixelFormat", nullptr); }}},
        {"GetEnumValueEx",
         [&](void* h) { return ZT_TS_GetEnumValueEx(h, "PixelFormat", &a.stEnumEx); },
         {[&](void* h) { return ZT_TS_GetEnumValueEx(h, nullptr, &a.stEnumEx); },
          [&](void* h) { return ZT_TS_GetEnumValueEx(h, "PixelFormat", nullptr); }}},
        {"SetEnumValue",
         [&](void* h) { return ZT_TS_SetEnumValue(h, "PixelFormat", 1); },
         {[&](void* h) { return ZT_TS_SetEnumValue(h, nullptr, 1); }}},
        {"GetEnumEntrySymbolic",
         [&](void* h) { return ZT_TS_GetEnumEntrySymbolic(h, "PixelFormat", &a.stEntry); },
         {[&](void* h) { return ZT_TS_GetEnumEntrySymbolic(h, nullptr, &a.stEntry); },
          [&](void* h) { return ZT_TS_GetEnumEntrySymbolic(h, "PixelFormat", nullptr); }}},
        {"SetEnumValueByString",
         [&](void* h) { return ZT_TS_SetEnumValueByString(h, "PixelFormat", "Mono8"); },
         {[&](void* h) { return ZT_TS_SetEnumValueByString(h, nullptr, "Mono8"); },
          [&](void* h) { return ZT_TS_SetEnumValueByString(h, "PixelFormat", nullptr); }}},
        {"GetFloatValue",
         [&](void* h) { return ZT_TS_GetFloatValue(h, "Gain", &a.stFloat); },
         {[&](void* h) { return ZT_TS_GetFloatValue(h, nullptr, &a.stFloat); },
          [&](void* h) { return ZT_TS_GetFloatValue(h, "Gain", nullptr); }}},
        {"SetFloatValue",
         [&](void* h) { return ZT_TS_SetFloatValue(h, "Gain", 1.0f); },
         {[&](void* h) { return ZT_TS_SetFloatValue(h, nullptr, 1.0f); }}},
        {"GetBoolValue",
         [&](void* h) { return ZT_TS_GetBoolValue(h, "GammaEnable", &a.b); },
         {[&](void* h) { return ZT_TS_GetBoolValue(h, nullptr, &a.b); },
          [&](void* h) { return ZT_TS_GetBoolValue(h, "GammaEnable", nullptr); }}},
        {"SetBoolValue",
         [&](void* h) { return ZT_TS_SetBoolValue(h, "GammaEnable", 1); },
         {[&](void* h) { return ZT_TS_SetBoolValue(h, nullptr, 1); }}},
        {"GetStringValue",
         [&](void* h) { return ZT_TS_GetStringValue(h, "DeviceUserID", &a.stString); },
         {[&](void* h) { return ZT_TS_GetStringValue(h, nullptr, &a.stString); },
          [&](void* h) { return ZT_TS_GetStringValue(h, "DeviceUserID", nullptr); }}},
        {"SetStringValue",
         [&](void* h) { return ZT_TS_SetStringValue(h, "DeviceUserID", "x"); },
         {[&](void* h) { return ZT_TS_SetStringValue(h, nullptr, "x"); },
          [&](void* h) { return ZT_TS_SetStringValue(h, "DeviceUserID", nullptr); }}},
        {"SetCommandValue",
         [&](void* h) { return ZT_TS_SetCommandValue(h, "TriggerSoftware"); },
         {[&](void* h) { return ZT_TS_SetCommandValue(h, nullptr); }}},
        {"InvalidateNodes", [&](void* h) { return ZT_TS_InvalidateNodes(h); }, {}},
        // ---- description and node tree ----
        {"GetGenICamXML",
         [&](void* h) { return ZT_XML_GetGenICamXML(h, a.xml, sizeof(a.xml), &a.n); },
         {[&](void* h) { return ZT_XML_GetGenICamXML(h, a.xml, sizeof(a.xml), nullptr); }}},
        {"GetNodeAccessMode",
         [&](void* h) { return ZT_XML_GetNodeAccessMode(h, "Width", &a.n); },
         {[&](void* h) { return ZT_XML_GetNodeAccessMode(h, nullptr, &a.n); },
          [&](void* h) { return ZT_XML_GetNodeAccessMode(h, "Width", nullptr); }}},
        {"GetNodeInterfaceType",
         [&](void* h) { return ZT_XML_GetNodeInterfaceType(h, "Width", &a.n); },
         {[&](void* h) { return ZT_XML_GetNodeInterfaceType(h, nullptr, &a.n); },
          [&](void* h) { return ZT_XML_GetNodeInterfaceType(h, "Width", nullptr); }}},
        {"GetRootNode", [&](void* h) { return ZT_XML_GetRootNode(h, &a.stNode); }, {[&](void* h) {
             // The first call of this row passes a.stNode as its output, and the GetChildren and
             // GetNodeFeature rows pass it as their input, so the order of the rows decides
             // whether these see a root node or the zeroed entry.
             return ZT_XML_GetRootNode(h, nullptr);
         }}},
        {"GetChildren",
         [&](void* h) { return ZT_XML_GetChildren(h, &a.stNode, &a.stNodes); },
         {[&](void* h) { return ZT_XML_GetChildren(h, nullptr, &a.stNodes); },
          [&](void* h) { return ZT_XML_GetChildren(h, &a.stNode, nullptr); }}},
        {"GetNodeFeature",
         [&](void* h) { return ZT_XML_GetNodeFeature(h, &a.stNode, &a.stFeature); },
         {[&](void* h) { return ZT_XML_GetNodeFeature(h, nullptr, &a.stFeature); },
          [&](void* h) { return ZT_XML_GetNodeFeature(h, &a.stNode, nullptr); }}},
        {"UpdateNodeFeature",
         [&](void* h) { return ZT_XML_UpdateNodeFeature(h, ZT_XML_INTF_INTEGER, &a.stFeature); },
         {[&](void* h) { return ZT_XML_UpdateNodeFeature(h, ZT_XML_INTF_INTEGER, nullptr); }}},
        {"RegisterUpdateCallBack",
         [&](void* h) { return ZT_XML_RegisterUpdateCallBack(h, nullptr, nullptr); },
         {}},
        // ---- feature files and device files ----
        {"FeatureSave", [&](void* h) { return ZT_TS_FeatureSave(h, a.pPath); }, {[&](void* h) {
             return ZT_TS_FeatureSave(h, nullptr);
         }}},
        {"FeatureSaveEx",
         [&](void* h) { return ZT_TS_FeatureSaveEx(h, a.pPath, &a.stSaveList); },
         {[&](void* h) { return ZT_TS_FeatureSaveEx(h, nullptr, &a.stSaveList); },
          [&](void* h) { return ZT_TS_FeatureSaveEx(h, a.pPath, nullptr); }}},
        {"FeatureLoad", [&](void* h) { return ZT_TS_FeatureLoad(h, a.pPath); }, {[&](void* h) {
             return ZT_TS_FeatureLoad(h, nullptr);
         }}},
        // The error list may be null.
        {"FeatureLoadEx",
         [&](void* h) { return ZT_TS_FeatureLoadEx(h, a.pPath, nullptr); },
         {[&](void* h) { return ZT_TS_FeatureLoadEx(h, nullptr, &a.stErrors); }}},
        {"FileAccessRead",
         [&](void* h) { return ZT_TS_FileAccessRead(h, &a.stFile); },
         {[&](void* h) { return ZT_TS_FileAccessRead(h, nullptr); }}},
        {"FileAccessWrite",
         [&](void* h) { return ZT_TS_FileAccessWrite(h, &a.stFile); },
         {[&](void* h) { return ZT_TS_FileAccessWrite(h, nullptr); }}},
        {"FileAccessReadEx",
         [&](void* h) { return ZT_TS_FileAccessReadEx(h, &a.stFileEx); },
         {[&](void* h) { return ZT_TS_FileAccessReadEx(h, nullptr); }}},
        {"FileAccessWriteEx",
         [&](void* h) { return ZT_TS_FileAccessWriteEx(h, &a.stFileEx); },
         {[&](void* h) { return ZT_TS_FileAccessWriteEx(h, nullptr); }}},
        {"GetFileAccessProgress",
         [&](void* h) { return ZT_TS_GetFileAccessProgress(h, &a.stProgress); },
         {[&](void* h) { return ZT_TS_GetFileAccessProgress(h, nullptr); }}},
        // ---- acquisition ----
        {"StartGrabbing", [&](void* h) { return ZT_TS_StartGrabbing(h); }, {}},
        {"StopGrabbing", [&](void* h) { return ZT_TS_StopGrabbing(h); }, {}},
        {"StartGrabbingEx", [&](void* h) { return ZT_TS_StartGrabbingEx(h, 0); }, {}},
        {"StopGrabbingEx", [&](void* h) { return ZT_TS_StopGrabbingEx(h, 0); }, {}},
        {"RegisterImageCallBackEx",
         [&](void* h) { return ZT_TS_RegisterImageCallBackEx(h, ImageCallback, nullptr); },
         {}},
        {"RegisterImageCallBackEx2",
         [&](void* h) { return ZT_TS_RegisterImageCallBackEx2(h, nullptr, nullptr, 1); },
         {}},
        {"RegisterImageCallBackExJava",
         [&](void* h) { return ZT_TS_RegisterImageCallBackExJava(h, nullptr, nullptr); },
         {}},
        {"RegisterImageCallBack",
         [&](void* h) { return ZT_TS_RegisterImageCallBack(h, nullptr, nullptr); },
         {}},
        {"RegisterImageCallBackForRGB",
         [&](void* h) { return ZT_TS_RegisterImageCallBackForRGB(h, nullptr, nullptr); },
         {}},
        {"RegisterImageCallBackForBGR",
         [&](void* h) { return ZT_TS_RegisterImageCallBackForBGR(h, nullptr, nullptr); },
         {}},
        {"RegisterStreamExceptionCallBack",
         [&](void* h) { return ZT_TS_RegisterStreamExceptionCallBack(h, nullptr, nullptr); },
         {}},
        {"GetImageBuffer",
         [&](void* h) { return ZT_TS_GetImageBuffer(h, &a.stFrameOut, 0); },
         {[&](void* h) { return ZT_TS_GetImageBuffer(h, nullptr, 0); }}},
        {"FreeImageBuffer",
         [&](void* h) { return ZT_TS_FreeImageBuffer(h, &a.stFrameOut); },
         {[&](void* h) { return ZT_TS_FreeImageBuffer(h, nullptr); }}},
        {"GetOneFrameTimeout",
         [&](void* h) { return ZT_TS_GetOneFrameTimeout(h, d, nd, &a.stFrameInfo, 0); },
         {[&](void* h) { return ZT_TS_GetOneFrameTimeout(h, nullptr, nd, &a.stFrameInfo, 0); },
          [&](void* h) { return ZT_TS_GetOneFrameTimeout(h, d, nd, nullptr, 0); }}},
        {"GetOneFrame",
         [&](void* h) { return ZT_TS_GetOneFrame(h, d, nd, &a.stObsolete); },
         {[&](void* h) { return ZT_TS_GetOneFrame(h, nullptr, nd, &a.stObsolete); },
          [&](void* h) { return ZT_TS_GetOneFrame(h, d, nd, nullptr); }}},
        {"GetImageForRGB",
         [&](void* h) { return ZT_TS_GetImageForRGB(h, d, nd, &a.stFrameInfo, 0); },
         {[&](void* h) { return ZT_TS_GetImageForRGB(h, nullptr, nd, &a.stFrameInfo, 0); },
          [&](void* h) { return ZT_TS_GetImageForRGB(h, d, nd, nullptr, 0); }}},
        {"GetImageForBGR",
         [&](void* h) { return ZT_TS_GetImageForBGR(h, d, nd, &a.stFrameInfo, 0); },
         {[&](void* h) { return ZT_TS_GetImageForBGR(h, nullptr, nd, &a.stFrameInfo, 0); },
          [&](void* h) { return ZT_TS_GetImageForBGR(h, d, nd, nullptr, 0); }}},
        {"ClearImageBuffer", [&](void* h) { return ZT_TS_ClearImageBuffer(h); }, {}},
        {"GetValidImageNum",
         [&](void* h) { return ZT_TS_GetValidImageNum(h, &a.n); },
         {[&](void* h) { return ZT_TS_GetValidImageNum(h, nullptr); }}},
        {"SetImageNodeNum", [&](void* h) { return ZT_TS_SetImageNodeNum(h, 4); }, {}},
        {"SetGrabStrategy",
         [&](void* h) { return ZT_TS_SetGrabStrategy(h, ZT_GRAB_STRATEGY_ONE_BY_ONE); },
         {}},
        {"SetOutputQueueSize", [&](void* h) { return ZT_TS_SetOutputQueueSize(h, 1); }, {}},
        {"GetPayloadSize",
         [&](void* h) { return ZT_TS_GetPayloadSize(h, &a.n64, &a.n); },
         {[&](void* h) { return ZT_TS_GetPayloadSize(h, nullptr, &a.n); },
          [&](void* h) { return ZT_TS_GetPayloadSize(h, &a.n64, nullptr); }}},
        {"RegisterBuffer",
         [&](void* h) { return ZT_TS_RegisterBuffer(h, d, nd, nullptr); },
         {[&](void* h) { return ZT_TS_RegisterBuffer(h, nullptr, nd, nullptr); }}},
        {"UnRegisterBuffer", [&](void* h) { return ZT_TS_UnRegisterBuffer(h, d); }, {[&](void* h) {
             return ZT_TS_UnRegisterBuffer(h, nullptr);
         }}},
        {"GetStreamChannelNum",
         [&](void* h) { return ZT_TS_GetStreamChannelNum(h, &a.n); },
         {[&](void* h) { return ZT_TS_GetStreamChannelNum(h, nullptr); }}},
        {"GetStreamHandle",
         [&](void* h) { return ZT_TS_GetStreamHandle(h, 0, &a.hOut); },
         {[&](void* h) { return ZT_TS_GetStreamHandle(h, 0, nullptr); }}},
        {"StartMultiGrabbing", [&](void* h) { return ZT_TS_StartMultiGrabbing(h, 1, &a.n); }, {}},
        {"StopMultiGrabbing", [&](void* h) { return ZT_TS_StopMultiGrabbing(h); }, {}},
    };
}

// Exports that take a stream handle in place of a device handle.
const char* const kStreamExports[] = {
    "RegisterImageCallBackEx", "RegisterImageCallBackEx2", "RegisterStreamExceptionCallBack",
    "GetImageBuffer",          "FreeImageBuffer",          "GetOneFrameTimeout",
    "ClearImageBuffer",        "GetValidImageNum",         "SetImageNodeNum",
    "SetGrabStrategy",         "SetOutputQueueSize",       "GetPayloadSize",
    "RegisterBuffer",          "UnRegisterBuffer",         "GetAllMatchInfo"};

// Decides which rows must accept a stream handle and which code a device without streams gives.
// The comparison is by text, since name is a std::string, and needs the full name:
// GetOneFrameTimeout is in the list while GetOneFrame is not.
bool TakesStreams(const std::string& name) {
    for (const char* p : kStreamExports)
        if (name == p)
            return true;
    return false;
}

// Exports that reach only devices with stream channels (no Camera Link, no debug device).
bool NeedsStreamDevice(const std::string& name) {
    // These take a device handle only. The exports that also take stream handles are added by the
    // return below, so a name belongs in one list, not in both.
    static const char* const kNames[] = {"GetBoardDeviceType",
                                         "StartGrabbing",
                                         "StopGrabbing",
                                         "StartGrabbingEx",
                                         "StopGrabbingEx",
                                         "RegisterImageCallBackExJava",
                                         "RegisterImageCallBack",
                                         "RegisterImageCallBackForRGB",
                                         "RegisterImageCallBackForBGR",
                                         "GetOneFrame",
                                         "GetImageForRGB",
                                         "GetImageForBGR",
                                         "GetStreamChannelNum",
                                         "GetStreamHandle",
                                         "StartMultiGrabbing",
                                         "StopMultiGrabbing"};
    for (const char* p : kNames)
        if (name == p)
            return true;
    // GetAllMatchInfo takes stream handles too but is not bound to devices with streams, so the
    // Camera Link test must not expect a refusal for it.
    return TakesStreams(name) && name != "GetAllMatchInfo";
}

// Sets up a library whose transports are fakes, with one Camera Link device and one virtual GigE
// camera to find. A test gets a handle from Create and runs the rows over it. The fakes are
// members, so they are there before SetUp and outlive the ZT_TS_Finalize in TearDown: the library
// is shut down while its transports still exist.
class HandleExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test starts with no cameras from the test before. Only vir is given one again; the
        // other producers stay empty.
        for (const FakeProducer* p : {&fgGev, &fgCml, &fgCxp, &fgXof, &vir, &wq})
            p->Clear();
        ZT_CAML_LIB_DEVICE_INFO caml = MakeCamL("c1");
        camlFake.Call<void>("ZTTEST_SetDevices", static_cast<const ZT_CAML_LIB_DEVICE_INFO*>(&caml),
                            1u, 1u);
        vir.AddCamera("VIF0", "VIRGEV", "vg1");
    }
    void TearDown() override { ZT_TS_Finalize(); }

    // A handle for the one camera of the transport.
    void* Create(uint32_t nType) {
        // The list is asked for one transport only, so the single camera expected is the one set
        // up for it. If the count is anything but 1 the check fails and null comes back, which is
        // why callers test the handle with ASSERT_NE before they use it.
        ZT_TS_DEVICE_INFO_LIST list{};
        EXPECT_EQ(ZT_TS_EnumDevicesEx2(nType, &list, nullptr, ZT_SORT_NONE), ZT_OK);
        EXPECT_EQ(list.nDeviceNum, 1u);
        void* h = nullptr;
        // Keeps the entry from being read when the enumeration found none; the check before it
        // records a failure but does not stop.
        if (list.nDeviceNum == 1) {
            EXPECT_EQ(ZT_TS_CreateHandle(&h, list.pDeviceInfo[0]), ZT_OK);
        }
        return h;
    }

    ScriptedLib camlFake{"libZtCamLVision.so"};
    FakeProducer fgGev{"ZtFGProducerGEV.cti"};
    FakeProducer fgCml{"ZtFGProducerCML.cti"};
    FakeProducer fgCxp{"ZtFGProducerCXP.cti"};
    FakeProducer fgXof{"ZtFGProducerXoF.cti"};
    FakeProducer vir{"libZtProducerVIR.so"};
    FakeProducer wq{"libZtWQProducer.so"};
    // googletest builds a new fixture for each test, so a test begins with unwritten arguments.
    Args args;
};

}  // namespace

// Pins down the order of the checks with calls that are wrong in two ways at once. Null handle and
// null pointer give ZT_E_HANDLE, so the handle is tested for null first; unknown handle and null
// pointer give ZT_E_INVALID_PARAM, so the pointers come before the lookup; only a call with its
// arguments in place gets the lookup's code.
TEST_F(HandleExportsTest, ArgumentChecksComeFirstThenTheLookup) {
    int nNeverRegistered = 0;
    // The address of a local that lives through the test: not null, and no object of the library
    // can have the same address meanwhile.
    void* const hUnknown = &nNeverRegistered;
    // A value that did name a device once. After the destruction it must be answered just like one
    // that never did.
    void* hDestroyed = Create(ZT_TLAYER_VIR_GIGE);
    ASSERT_NE(hDestroyed, nullptr);
    ASSERT_EQ(ZT_TS_DestroyHandle(hDestroyed), ZT_OK);

    for (const ExportRow& row : Rows(args)) {
        EXPECT_EQ(row.call(nullptr), ZT_E_HANDLE) << row.pName;
        for (size_t i = 0; i < row.nullCalls.size(); ++i) {
            // Even before the handle is known: no lookup happens for a missing pointer.
            EXPECT_EQ(row.nullCalls[i](nullptr), ZT_E_HANDLE) << row.pName << " #" << i;
            EXPECT_EQ(row.nullCalls[i](hUnknown), ZT_E_INVALID_PARAM) << row.pName << " #" << i;
        }
        EXPECT_EQ(row.call(hUnknown), row.nUnknown) << row.pName;
        EXPECT_EQ(row.call(hDestroyed), row.nUnknown) << row.pName << " (destroyed)";
    }
    // The answers that are no statuses.
    for (void* h : {static_cast<void*>(nullptr), hUnknown, hDestroyed}) {
        // These two have no way to return a code, so a handle that names nothing gets false and
        // null; the null handle is tried as well.
        EXPECT_FALSE(ZT_TS_IsDeviceConnected(h));
        EXPECT_EQ(ZT_TS_GetTlProxy(h), nullptr);
    }
    // The GetStreamHandle row passed this pointer's address with the null, unknown and destroyed
    // handles, and a refused call must not write to it.
    EXPECT_EQ(args.hOut, nullptr) << "no stream handle was handed out";
}

// A Camera Link device is a valid handle of the wrong class for stream exports. Each such row is
// run once with good arguments, and the code shows how far the lookup went: exports for devices
// only stop at the mismatch, the others look among the stream handles too and find nothing.
TEST_F(HandleExportsTest, CameraLinkHandlesHaveNoStreamsAndFallBackToTheStreamLookup) {
    void* h = Create(ZT_TLAYER_CAML);
    ASSERT_NE(h, nullptr);
    for (const ExportRow& row : Rows(args)) {
        const std::string name = row.pName;
        // Rows with no refusal to expect are skipped. The three names added here are refused by a
        // Camera Link device as well, though they are no stream exports, and so get
        // ZT_E_NOT_SUPPORTED.
        if (!NeedsStreamDevice(name) && name != "ReadDebugInfo" && name != "WriteDebugInfo" &&
            name != "IsDriverWorking")
            continue;
        // Where stream handles are accepted the stream lookup's code replaces the class
        // mismatch; elsewhere the mismatch is reported.
        const uint32_t nExpected = TakesStreams(name) ? ZT_E_HANDLE : ZT_E_NOT_SUPPORTED;
        // For example GetImageBuffer gets ZT_E_HANDLE and StartGrabbing ZT_E_NOT_SUPPORTED from
        // the same handle.
        EXPECT_EQ(row.call(h), nExpected) << row.pName;
    }
    // Node access reaches the Camera Link device's node map, which is not open.
    EXPECT_EQ(ZT_TS_GetIntValue(h, "Width", &args.stInt), ZT_E_BAD_STATE);
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
}

TEST_F(HandleExportsTest, TheParameterDialogWithoutItsLibraryIsNotLoaded) {
    void* h = Create(ZT_TLAYER_VIR_GIGE);
    ASSERT_NE(h, nullptr);
    // The handle is good, so the answer comes from the missing dialog library and not from the
    // lookup. The second call expects the same code: one failed load must not leave a state in
    // which a later call answers otherwise.
    EXPECT_EQ(ZT_TS_OpenParamsGUI(h), ZT_E_NOT_LOADED);
    EXPECT_EQ(ZT_TS_OpenParamsGUI(h), ZT_E_NOT_LOADED) << "the load is tried again";
    EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK);
}

// Follows a stream handle from its creation to the end of its device. While the device lives,
// stream exports must answer the same through either handle and device exports must refuse the
// stream handle; once the device is destroyed the stream handle names nothing, without a call of
// its own to release it.
TEST_F(HandleExportsTest, StreamHandlesNameOneChannelOfTheirDevice) {
    void* hDevice = Create(ZT_TLAYER_VIR_GIGE);
    ASSERT_NE(hDevice, nullptr);
    uint32_t nChannels = 0;
    ASSERT_EQ(ZT_TS_GetStreamChannelNum(hDevice, &nChannels), ZT_OK);
    EXPECT_EQ(nChannels, 1u);
    void* hStream = nullptr;
    ASSERT_EQ(ZT_TS_GetStreamHandle(hDevice, 0, &hStream), ZT_OK);
    ASSERT_NE(hStream, nullptr);
    EXPECT_NE(hStream, hDevice);
    // Given a value that is not null, so that the test can see whether the refused call wrote to
    // it. Index 1 is the first past the single channel.
    void* hUntouched = &nChannels;
    EXPECT_EQ(ZT_TS_GetStreamHandle(hDevice, 1, &hUntouched), ZT_E_INVALID_PARAM);
    EXPECT_EQ(hUntouched, static_cast<void*>(&nChannels));

    for (const ExportRow& row : Rows(args)) {
        const std::string name = row.pName;
        // The two opens and the upgrade are left out, so this test says nothing about what they
        // answer for a stream handle.
        if (name == "OpenDevice" || name == "OpenDeviceForUpgrade" || name == "LocalUpgrade")
            continue;
        // The stream handle goes first, and for the stream exports the same row then runs on the
        // device handle, after whatever the first call changed. The two codes are compared with
        // each other and not with a fixed one, so the row need not succeed.
        const uint32_t nStatus = row.call(hStream);
        if (TakesStreams(name)) {
            // Channel 0 by either handle: the same grabbing object gives the same answer.
            EXPECT_EQ(nStatus, row.call(hDevice)) << row.pName;
        } else {
            EXPECT_EQ(nStatus, ZT_E_HANDLE) << row.pName << ": a stream handle is no device handle";
        }
    }
    // A stream handle ends with its device.
    ASSERT_EQ(ZT_TS_DestroyHandle(hDevice), ZT_OK);
    for (const ExportRow& row : Rows(args)) {
        // The device exports refused this handle even before, so only the stream exports can show
        // a change.
        if (TakesStreams(row.pName)) {
            // The same codes as for a value never registered: ZT_E_NOT_SUPPORTED for
            // GetAllMatchInfo, ZT_E_HANDLE for the rest.
            EXPECT_EQ(row.call(hStream), row.nUnknown) << row.pName;
        }
    }
    EXPECT_EQ(ZT_TS_DestroyHandle(hStream), ZT_E_HANDLE);
}

// A handle left entered would make its destruction wait forever: the test would hang here.
TEST_F(HandleExportsTest, EveryExportLeavesItsHandleDestroyable) {
    // The two types take different ways out of the exports: Camera Link is refused by those that
    // need streams, while virtual GigE has a channel for them to work on. Each way has to let go
    // of the handle.
    for (uint32_t nType : {ZT_TLAYER_CAML, ZT_TLAYER_VIR_GIGE}) {
        void* h = Create(nType);
        ASSERT_NE(h, nullptr);
        for (const ExportRow& row : Rows(args)) {
            // No status is checked: a failing call has to release the handle just as a successful
            // one does.
            row.call(h);
            // Not in Rows, as they return no status, so they are called by hand.
            ZT_TS_IsDeviceConnected(h);
            ZT_TS_GetTlProxy(h);
        }
        // Returning at all is the main result. The second destruction then fails because the first
        // has removed the handle.
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_OK) << nType;
        EXPECT_EQ(ZT_TS_DestroyHandle(h), ZT_E_HANDLE) << nType;
    }
}
