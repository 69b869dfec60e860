// An owner that shares a simulated camera: the camera published in the shared table, its
// registers and description served on the request pipe, its events forwarded by the library's
// forwarder. Commands on stdin, one per line, each answered on fd 3:
//   emit <id> <count>     count events of that id (time stamp low = 1..count, high = id)
//   get <feature>         the feature's integer value in the owner ("value <n>")
//   forwarded             events handed to the pipe so far ("forwarded <n>")
#include "SharedCamera.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

#include "Modules/Event/PipeEventForward.h"
#include "Modules/Pipe/PipeServer.h"
#include "Modules/ShareMemory/DebugRegistry.h"
#include "SimCam.h"
#include "SimConstants.h"

using namespace nsTessaro;

namespace {

// One write call carries the text and its newline, so no line sits in a stdio buffer while the
// process waits for its next command.
void Say(const std::string& line) {
    std::string s = line + "\n";
    // _exit ends the process at once with status 4, without running destructors.
    if (write(3, s.data(), s.size()) < 0)
        _exit(4);
}

// The table is searched both ways: by name when a client switches events, by id when Emit labels
// them.
struct NamedEvent {
    const char* pName;
    uint16_t nId;
};
// The simulated camera's EventSelector entries.
constexpr NamedEvent kEvents[] = {
    {"AcquisitionStart", simcam::ev::AcquisitionStart},
    {"AcquisitionEnd", simcam::ev::AcquisitionEnd},
    {"FrameStart", simcam::ev::FrameStart},
    {"FrameEnd", simcam::ev::FrameEnd},
    {"ExposureStart", simcam::ev::ExposureStart},
    {"ExposureEnd", simcam::ev::ExposureEnd},
    {"FrameTrigger", simcam::ev::FrameTrigger},
    {"Test", simcam::ev::Test},
    {"SerialPortReceive", simcam::ev::SerialPortReceive},
};

// Answers the pipe server's requests from one camera and one event forwarder that it owns. The
// server keeps a pointer to it, so it has to outlive the server.
class SharedCameraHandler : public IPipeRequestHandler {
  public:
    explicit SharedCameraHandler(std::string strOwner) : m_strOwner(std::move(strOwner)) {}

    uint32_t PipeReadMemory(void* pBuffer, uint32_t nAddress, uint32_t nLength) override {
        return m_cam.readMemory(nAddress, pBuffer, nLength);
    }
    uint32_t PipeWriteMemory(const void* pData, uint32_t nAddress, uint32_t nLength) override {
        return m_cam.writeMemory(nAddress, pData, nLength);
    }
    uint32_t PipeGetGenICamXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) override {
        return Text(simcam::Camera::descriptionXml(), pBuffer, nSize, pLength);
    }
    uint32_t PipeGetDebugXML(void* pBuffer, uint32_t nSize, uint32_t* pLength) override {
        return Text(simcam::Camera::descriptionXml(), pBuffer, nSize, pLength);
    }
    // Sub types 3 and 5 switch events on, any other value switches them off. A null name matches
    // every table entry; a name outside the table changes no registration.
    uint32_t PipeUpdateEventInfo(uint32_t nSubType, const char* pEventName) override {
        const bool bOn = nSubType == 3 || nSubType == 5;
        for (const NamedEvent& e : kEvents) {
            if (pEventName != nullptr && strcmp(e.pName, pEventName) != 0)
                continue;
            EventSelectorEntry entry{};
            snprintf(entry.chName, sizeof(entry.chName), "%s", e.pName);
            entry.nEventID = e.nId;
            if (bOn)
                m_forward.AddRegisterEventRecord(entry);
            else
                m_forward.RemoveRegisterEventRecord(e.nId);
        }
        // The forwarder runs under the owner name, the same string the request pipe uses, and its
        // start status is the client's answer.
        if (bOn)
            return m_forward.Start(m_strOwner, 0);
        // Forwarding ends only with the last registered event: with FrameStart and FrameEnd on,
        // switching off FrameStart leaves it running.
        if (m_forward.GetRegisterEventRecordNum() == 0)
            m_forward.Stop();
        return 0;
    }

    // Pushes the events without a pause. The running low time stamp lets a receiver notice a lost
    // or reordered event; an id outside the table goes out with an empty name.
    void Emit(uint16_t nId, uint32_t nCount) {
        const char* pName = "";
        for (const NamedEvent& e : kEvents) {
            if (e.nId == nId)
                pName = e.pName;
        }
        for (uint32_t i = 1; i <= nCount; ++i) {
            ZT_TS_EVENT_INFO info{};
            snprintf(info.EventName, sizeof(info.EventName), "%s", pName);
            info.nEventID = nId;
            info.nTimestampHigh = nId;
            info.nTimestampLow = i;
            m_forward.PushbackToDataList(info);
        }
    }
    simcam::Camera& Camera() { return m_cam; }
    CPipeEventForward& Forward() { return m_forward; }

  private:
    static uint32_t Text(const std::string& text, void* pBuffer, uint32_t nSize,
                         uint32_t* pLength) {
        // A text that does not fit is refused before anything is copied, and *pLength stays as it
        // was.
        if (text.size() > nSize)
            return ZT_E_BUFFER_TOO_SMALL;
        // No terminator is copied, so the reported length is the only mark of the end.
        memcpy(pBuffer, text.data(), text.size());
        *pLength = static_cast<uint32_t>(text.size());
        return 0;
    }

    std::string m_strOwner;
    simcam::Camera m_cam;
    CPipeEventForward m_forward;
};

}  // namespace

int RunSharedCamera(const char* pModel, const char* pSerial) {
    // Model "M1" with serial "S2" gives "M1(S2)".
    const std::string strOwner = std::string(pModel) + "(" + pSerial + ")";
    SharedCameraHandler handler(strOwner);
    CPipeServer server(&handler);
    CDebugRegistry registry;
    // The pipe is up before the camera is listed, so a tool that finds the record can already
    // connect. Publishing needs a table held by a registered debug tool; without one this fails
    // and "error" is reported.
    uint32_t nRet = server.StartTrans(strOwner);
    if (nRet == ZT_OK)
        nRet = registry.UpdateCameraInfo(1, pSerial, false);
    if (nRet != ZT_OK) {
        char line[32];
        snprintf(line, sizeof(line), "error %#x", nRet);
        Say(line);
        return 1;
    }
    Say("ready");
    std::string line;
    // Runs until stdin closes. An unknown command gets no answer, so a caller must not wait for
    // one.
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "emit") {
            // The id is read as hex and the count as decimal: "emit 10 10" sends ten events of id
            // 16. A missing count stays 0 and sends none, but is still answered.
            unsigned nId = 0;
            unsigned nCount = 0;
            in >> std::hex >> nId >> std::dec >> nCount;
            handler.Emit(static_cast<uint16_t>(nId), nCount);
            Say("emitted");
        } else if (cmd == "get") {
            std::string strFeature;
            in >> strFeature;
            int64_t nValue = 0;
            const uint32_t nGet = handler.Camera().getInt(strFeature.c_str(), &nValue);
            Say(nGet == ZT_OK ? "value " + std::to_string(nValue) : "error");
        } else if (cmd == "forwarded") {
            Say("forwarded " + std::to_string(handler.Forward().ForwardedCount()));
        }
    }
    // Stopped here even if clients left events registered. A killed process skips these steps, and
    // its record stays in the table.
    handler.Forward().Stop();
    server.StopTrans();
    registry.RemoveCameraInfo(1, pSerial);
    return 0;
}
