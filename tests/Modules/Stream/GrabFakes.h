// What the grabbing engine tests drive it with: a transport stream of their own that lends
// queued frames, a small camera description with the partial-frame and multi-channel nodes
// over a register array, and a stream device whose node access runs over either that or the
// shared simulated camera.
#pragma once

#include <SimCam.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Modules/Device/StreamDevice.h"
#include "Modules/GenICam/GenICamImpl.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Modules/Stream/DeviceStream.h"
#include "kit/StubStreamDevice.h"
#include "Modules/Stream/FrameInfoConvert.h"
#include "Modules/Stream/StreamGrab.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"

namespace tessaro_test {

// Bits 16 to 23 of these codes hold the bits per pixel, which GetImageBuffer uses to size a frame:
// 0x08 gives 8 bits here and 0x10 in kMono16 gives 16.
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kMono16 = 0x01100007;

// One frame to lend. Unless the frame is queued with its own bytes, width, height and pixelType
// give its data length and fill is the value of each data byte.
struct QueuedFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelType = kMono8;
    uint32_t lostPacket = 0;
    uint8_t fill = 0xAB;
    uint64_t capacity = 0;  // buffer size when larger than the image (room for a fill)
};

// Lends queued frames. A wait ends at the time-out, when a frame is queued, on fast quit or
// when acquisition stops.
class QueueStream : public nsTessaro::IDeviceStream {
  public:
    uint32_t SetDevHandle(void*) override { return ZT_OK; }
    // Counts the attempt before looking at failStart, so a refused start shows in starts but
    // leaves lastParams and the acquiring state as they were. Frames queued before the start are
    // kept and can be fetched after it.
    uint32_t StartAcquisition(const nsTessaro::DeviceKeyParams* pParams) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++starts;
        if (failStart != ZT_OK)
            return failStart;
        lastParams = *pParams;
        m_bAcquiring = true;
        // A fast quit left on from an earlier run would make each wait on an empty queue return at
        // once.
        m_bFastQuit = false;
        return ZT_OK;
    }
    // Drops the frames still queued and wakes blocked callers, which then get ZT_E_BAD_STATE.
    // Buffers already lent stay in m_lent, so they can be read and given back after the stop.
    uint32_t StopAcquisition() override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++stops;
        m_bAcquiring = false;
        m_queue.clear();
        m_cv.notify_all();
        return ZT_OK;
    }
    // Hands out the oldest queued frame in a buffer of its own, which stays valid until
    // FreeImageBuffer gets the same address. Without a frame it returns ZT_E_BAD_STATE when not
    // acquiring, or ZT_E_NO_DATA after a time-out or fast quit.
    uint32_t GetImageBuffer(ZT_TS_FRAME_OUT* pFrame, uint32_t nTimeoutMs) override {
        std::unique_lock<std::mutex> guard(m_lock);
        // Counted and announced for WaitForWaiter. The lock is held until the wait really sleeps,
        // so a call that finds a frame at once is not seen as a waiter.
        ++m_nWaiting;
        m_cv.notify_all();
        auto ready = [&] { return !m_queue.empty() || !m_bAcquiring || m_bFastQuit; };
        // 0xFFFFFFFF means no time limit. It has its own branch because it would otherwise be
        // taken as a wait of about 49 days.
        if (nTimeoutMs == 0xFFFFFFFF) {
            m_cv.wait(guard, ready);
        } else {
            m_cv.wait_for(guard, std::chrono::milliseconds(nTimeoutMs), ready);
        }
        --m_nWaiting;
        // The state is tested before the queue, so a stopped stream reports ZT_E_BAD_STATE even if
        // frames were queued after the stop.
        if (!m_bAcquiring)
            return ZT_E_BAD_STATE;
        // Fast quit has no test of its own: it ends the wait, and a frame that is already queued
        // is still delivered.
        if (m_queue.empty())
            return ZT_E_NO_DATA;
        QueuedFrame q = m_queue.front().frame;
        // The bytes are moved out before pop_front destroys the entry that holds them.
        const std::vector<uint8_t> bytes = std::move(m_queue.front().bytes);
        m_queue.pop_front();
        // Given bytes set the length. Otherwise it is width * height * bits / 8: 64 x 10 in
        // kMono16 gives 64 * 10 * 16 / 8 = 1280. The cast comes first so that the product is
        // formed in 64 bits.
        const uint64_t nLength = !bytes.empty() ? bytes.size()
                                                : static_cast<uint64_t>(q.width) * q.height *
                                                      ((q.pixelType >> 16) & 0xFF) / 8;
        // The buffer is as large as the larger of data and capacity. What lies behind the data
        // keeps 0xEE, so a test can tell untouched room from image bytes and from a later fill.
        auto buffer =
            std::make_unique<std::vector<uint8_t>>(std::max<uint64_t>(nLength, q.capacity), 0xEE);
        if (bytes.empty()) {
            std::memset(buffer->data(), q.fill, nLength);
        } else {
            std::memcpy(buffer->data(), bytes.data(), nLength);
        }
        pFrame->pBufAddr = buffer->data();
        // The frame reports the data length and not the buffer size, so extra capacity does not
        // show in nLength.
        nsTessaro::SetFrameGeometry(&pFrame->stFrameInfo, q.width, q.height, nLength);
        pFrame->stFrameInfo.enPixelType = q.pixelType;
        // Numbers start at 1 and run on across stops and starts, since nothing resets the counter.
        pFrame->stFrameInfo.nFrameNum = ++m_nFrameNum;
        pFrame->stFrameInfo.nLostPacket = q.lostPacket;
        // Moving the unique_ptr into the map leaves the vector's storage where it is, so pBufAddr
        // stays valid.
        m_lent[buffer->data()] = std::move(buffer);
        ++delivered;
        return ZT_OK;
    }
    // Looks the buffer up by address alone and destroys it. An address that is not on loan, such
    // as one returned twice, gives ZT_E_BUFFER_NOT_FOUND and leaves freed unchanged.
    uint32_t FreeImageBuffer(ZT_TS_FRAME_OUT* pFrame) override {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_lent.erase(pFrame->pBufAddr) == 0)
            return ZT_E_BUFFER_NOT_FOUND;
        ++freed;
        return ZT_OK;
    }
    uint32_t ClearImageBuffer() override { return ZT_OK; }
    uint32_t GetValidImageNum(uint32_t* pCount) override {
        std::lock_guard<std::mutex> guard(m_lock);
        *pCount = static_cast<uint32_t>(m_queue.size());
        return ZT_OK;
    }
    // Counts the hand-over, then leaves the dispatcher with the base class, where the trampoline
    // called by RaiseException finds it.
    uint32_t RegisterStreamExceptionCallBack(
        std::shared_ptr<nsTessaro::CExceptionDispatch> pDispatch,
        const std::string& strSerial) override {
        ++exceptionHandOvers;
        KeepExceptionTarget(std::move(pDispatch), strSerial, 0);
        return ZT_OK;
    }
    uint32_t SetImageNodeNum(uint32_t nCount, bool) override {
        nodeNum = nCount;
        return ZT_OK;
    }
    uint32_t SetGrabStrategy(uint32_t n) override {
        strategy = n;
        return ZT_OK;
    }
    uint32_t GetGrabStrategy(uint32_t* p) override {
        *p = strategy;
        return ZT_OK;
    }
    uint32_t SetOutputQueueSize(uint32_t) override { return ZT_OK; }
    // Counts the query and leaves the caller's structure untouched.
    uint32_t GetTransferInfo(ZT_TS_NET_DETECT_INFO*) override {
        ++transferQueries;
        return ZT_OK;
    }
    // Any nonzero value turns fast quit on. It stays on until it is set to 0 or the next
    // successful start.
    uint32_t SetFastQuit(uint32_t nOn) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bFastQuit = nOn != 0;
        m_cv.notify_all();
        return ZT_OK;
    }
    // Reports the payload the test has set, 0 by default, with a fixed alignment of 8, and ignores
    // the device parameters.
    uint32_t GetPayloadSize(const nsTessaro::DeviceKeyParams*, uint64_t* pSize,
                            uint32_t* pAlign) override {
        *pSize = payload;
        *pAlign = 8;
        return ZT_OK;
    }
    uint32_t RegisterBuffer(void*, uint64_t, uint64_t) override { return failRegister; }
    uint32_t UnRegisterBuffer(void*) override { return ZT_OK; }

    // Adds nCount copies and wakes a blocked caller. This works before the start too, but a stop
    // discards what is queued.
    void Queue(const QueuedFrame& frame, int nCount = 1) {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < nCount; ++i)
            m_queue.push_back({frame, {}});
        m_cv.notify_all();
    }
    // A frame whose data are these bytes (a compressed frame): its length is theirs.
    void QueueBytes(const QueuedFrame& frame, const std::vector<uint8_t>& bytes, int nCount = 1) {
        std::lock_guard<std::mutex> guard(m_lock);
        for (int i = 0; i < nCount; ++i)
            m_queue.push_back({frame, bytes});
        m_cv.notify_all();
    }
    // Waits until a caller blocks in GetImageBuffer.
    bool WaitForWaiter() {
        // Sleeps on the same condition variable that GetImageBuffer notifies on entry. The 10
        // seconds turn a caller that does not arrive into a false result instead of a hang.
        std::unique_lock<std::mutex> guard(m_lock);
        return m_cv.wait_for(guard, std::chrono::seconds(10), [&] { return m_nWaiting > 0; });
    }
    // Buffers handed out and not yet returned; 0 shows that the engine gave back what it took.
    size_t Lent() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_lent.size();
    }
    // Raised by the test as the transport would, on its own thread.
    void RaiseException(uint32_t nCode) {
        // The code is the first word of the record. Passing this as the user pointer is how the
        // static trampoline finds the stream.
        uint32_t record[2] = {nCode, 0};
        ExceptionTrampoline(record, this);
    }

    // Atomic because the stream is used from several threads, while a test reads the counts
    // without m_lock.
    std::atomic<int> starts{0}, stops{0}, delivered{0}, freed{0}, exceptionHandOvers{0};
    int transferQueries = 0;
    // The two fail values are returned as they are by StartAcquisition and RegisterBuffer, so a
    // test sets one to make that call fail.
    uint32_t failStart = ZT_OK;
    uint32_t failRegister = ZT_OK;
    uint32_t nodeNum = 0;
    uint32_t strategy = 0;
    uint64_t payload = 0;
    // Parameters of the last start that succeeded.
    nsTessaro::DeviceKeyParams lastParams{};

  private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    // Empty bytes mean that the frame is made from its size and fill.
    struct Queued {
        QueuedFrame frame;
        std::vector<uint8_t> bytes;
    };
    std::deque<Queued> m_queue;
    // Owns the lent buffers under the address the caller holds. Destroying the stream frees those
    // not returned.
    std::map<uint8_t*, std::unique_ptr<std::vector<uint8_t>>> m_lent;
    bool m_bAcquiring = false;
    bool m_bFastQuit = false;
    int m_nWaiting = 0;
    uint32_t m_nFrameNum = 0;
};

// A small camera: every node one 4-byte big-endian register. Width answers per stream channel
// (by DeviceStreamChannelSelector) so that a test sees which channel was read.
struct KeyCamRegs {
    // Addresses lie 4 apart because each register is 4 bytes long. The description and the port
    // share these constants, so a register is moved in one place.
    static constexpr uint64_t Width = 0x00, Height = 0x04, PixelFormat = 0x08, PayloadSize = 0x0C,
                              OffsetX = 0x10, OffsetY = 0x14, Partial = 0x18, FrameSpec = 0x1C,
                              Uptime = 0x20, SeqEnable = 0x24, SeqNumber = 0x28, MultiLight = 0x2C,
                              Selector = 0x30, AcqStart = 0x34, AcqStop = 0x38, Locked = 0x3C;
};

// Builds the description as plain text: first the registers, then the enumerations, the boolean
// and the commands that refer to them by name.
inline std::string KeyCamXml() {
    // Makes one register node. The text is cut at 511 characters, so a much longer name or a
    // longer template needs a larger array.
    auto reg = [](const char* name, uint64_t address, const char* access = "RW") {
        char text[512];
        std::snprintf(
            text, sizeof(text),
            "<IntReg "
            "Name=\"%s\"><Address>0x%llx</Address><Length>4</Length><AccessMode>%s</AccessMode>"
            "<pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>\n",
            name, static_cast<unsigned long long>(address), access);
        return std::string(text);
    };
    // Makes an enumeration whose value is held by another node, named in value. A write of an
    // entry therefore reaches the port as that entry's number.
    auto enumeration = [](const char* name, const char* value,
                          std::vector<std::pair<const char*, uint32_t>> entries) {
        std::string s = std::string("<Enumeration Name=\"") + name + "\">";
        for (auto& e : entries) {
            s += std::string("<EnumEntry Name=\"") + e.first + "\"><Value>" +
                 std::to_string(e.second) + "</Value></EnumEntry>";
        }
        return s + "<pValue>" + value + "</pValue></Enumeration>\n";
    };
    std::string x =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<RegisterDescription ModelName=\"KeyCam\" VendorName=\"Tessaro Test\" "
        "StandardNameSpace=\"None\" "
        "SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
        "MajorVersion=\"1\" "
        "MinorVersion=\"0\" SubMinorVersion=\"0\" "
        "ProductGuid=\"{6A1C3B0E-2F4D-4E8A-9B7C-1D2E3F405162}\" "
        "VersionGuid=\"{7B2D4C1F-3A5E-4F9B-8C6D-2E3F40516273}\" "
        "xmlns=\"http://www.genicam.org/GenApi/Version_1_1\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 "
        "GenApiSchema_Version_1_1.xsd\">\n"
        "<Category Name=\"Root\"><pFeature>Width</pFeature></Category>\n";
    // Nodes wrapped further down have the suffix Reg on their register, which leaves the plain
    // name free for the enumeration, boolean or command. RO sits only in the description: the port
    // itself accepts writes to those addresses.
    x += reg("Width", KeyCamRegs::Width) + reg("Height", KeyCamRegs::Height) +
         reg("PixelFormatReg", KeyCamRegs::PixelFormat) +
         reg("PayloadSize", KeyCamRegs::PayloadSize, "RO") + reg("OffsetX", KeyCamRegs::OffsetX) +
         reg("OffsetY", KeyCamRegs::OffsetY) + reg("PartialReg", KeyCamRegs::Partial) +
         reg("FrameSpecInfo_Reg", KeyCamRegs::FrameSpec, "RO") +
         reg("DeviceUptime", KeyCamRegs::Uptime, "RO") +
         reg("SeqExpEnableReg", KeyCamRegs::SeqEnable) +
         reg("SeqExpNumber", KeyCamRegs::SeqNumber) + reg("MultiLightReg", KeyCamRegs::MultiLight) +
         reg("DeviceStreamChannelSelector", KeyCamRegs::Selector) +
         reg("AcqStartReg", KeyCamRegs::AcqStart) + reg("AcqStopReg", KeyCamRegs::AcqStop) +
         reg("TLParamsLocked", KeyCamRegs::Locked);
    x += enumeration("PixelFormat", "PixelFormatReg", {{"Mono8", kMono8}, {"Mono16", kMono16}});
    x += enumeration("PartialImageOutputMode", "PartialReg",
                     {{"Off", 0}, {"Keep", 1}, {"Discard", 2}, {"Fill", 3}});
    // The entry values are not consecutive: there is no entry for 1, so Two is stored as 2 and
    // Three as 3.
    x += enumeration("MultiLightControl", "MultiLightReg", {{"Off", 0}, {"Two", 2}, {"Three", 3}});
    x += "<Boolean "
         "Name=\"SeqExpEnable\"><pValue>SeqExpEnableReg</pValue><OnValue>1</OnValue><OffValue>0</"
         "OffValue></Boolean>\n";
    // Executing the command writes 1 to AcqStart, which the port counts in acquisitionStarts.
    x += "<Command "
         "Name=\"AcquisitionStart\"><pValue>AcqStartReg</pValue><CommandValue>1</CommandValue></"
         "Command>\n";
    x += "<Command "
         "Name=\"AcquisitionStop\"><pValue>AcqStopReg</pValue><CommandValue>1</CommandValue></"
         "Command>\n";
    // The port name must match the pPort of each register, or the registers have nothing to read
    // from.
    x += "<Port Name=\"Device\"/>\n</RegisterDescription>\n";
    return x;
}

// The register array behind the description. Tests use Set and Get with plain numbers, while node
// access comes through ReadMem and WriteMem as big-endian bytes, all on the same map.
class KeyCamPort : public nsTessaro::CTransportLayer {
  public:
    KeyCamPort() {
        // The defaults agree with each other: 64 * 10 pixels of 8 bits are 640 bytes. PayloadSize
        // is not derived, so a test that changes the size must set it as well.
        Set(KeyCamRegs::Width, 64);
        Set(KeyCamRegs::Height, 10);
        Set(KeyCamRegs::PixelFormat, kMono8);
        Set(KeyCamRegs::PayloadSize, 640);
    }
    void Set(uint64_t nAddress, uint32_t nValue) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_regs[nAddress] = nValue;
    }
    // Reads the stored value directly, past failRead and the channel widths. An address not
    // written before gives 0.
    uint32_t Get(uint64_t nAddress) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_regs[nAddress];
    }
    // From now on Width reads as nWidth while the selector register holds nChannel. Other channels
    // keep the common Width register.
    void SetChannelWidth(uint32_t nChannel, uint32_t nWidth) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_channelWidth[nChannel] = nWidth;
    }
    // Answers single 4-byte registers. A failure set for the address comes before the value and
    // leaves pBuffer untouched.
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        if (nLength != 4)
            return ZT_E_INVALID_PARAM;
        std::lock_guard<std::mutex> guard(m_lock);
        const uint64_t nAt = static_cast<uint64_t>(nAddress);
        auto fail = failRead.find(nAt);
        if (fail != failRead.end())
            return fail->second;
        uint32_t nValue = m_regs[nAt];
        // With width 32 set for channel 1, a read gives 32 while Selector is 1 and the common 64
        // while it is 0. Writing Width does not change a channel's own value.
        if (nAt == KeyCamRegs::Width && m_channelWidth.count(m_regs[KeyCamRegs::Selector]) != 0) {
            nValue = m_channelWidth[m_regs[KeyCamRegs::Selector]];
        }
        // Most significant byte first, as the description declares: kMono8 goes out as 01 08 00
        // 01.
        const uint8_t bytes[4] = {static_cast<uint8_t>(nValue >> 24),
                                  static_cast<uint8_t>(nValue >> 16),
                                  static_cast<uint8_t>(nValue >> 8), static_cast<uint8_t>(nValue)};
        std::memcpy(pBuffer, bytes, 4);
        return ZT_OK;
    }
    // Takes big-endian bytes and stores them as a number. failRead has no effect on writes.
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        if (nLength != 4)
            return ZT_E_INVALID_PARAM;
        const auto* p = static_cast<const uint8_t*>(pBuffer);
        std::lock_guard<std::mutex> guard(m_lock);
        const uint64_t nAt = static_cast<uint64_t>(nAddress);
        m_regs[nAt] =
            (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
        // Any write counts, whatever its value.
        if (nAt == KeyCamRegs::AcqStart)
            ++acquisitionStarts;
        // Keeps the order of the channel selections, repeats included, so a test can check which
        // channel was chosen and whether it was put back.
        if (nAt == KeyCamRegs::Selector)
            selectorWrites.push_back(m_regs[nAt]);
        return ZT_OK;
    }

    std::map<uint64_t, uint32_t> failRead;  // address -> status; set before the reads start
    int acquisitionStarts = 0;
    std::vector<uint32_t> selectorWrites;

  private:
    std::mutex m_lock;
    std::map<uint64_t, uint32_t> m_regs;
    std::map<uint32_t, uint32_t> m_channelWidth;
};

// Stream device with one engine per channel, each on a QueueStream, opened. Its node access
// runs over the port given.
class GrabDevice : public StubStreamDevice {
  public:
    // Loads the description and then opens the engines, since they reach the nodes through this
    // device. A failed load does not throw: its status is left in loadStatus for the test to
    // check.
    GrabDevice(nsTessaro::CTransportLayer* pPort, const uint8_t* pXml, uint32_t nLength,
               uint32_t nZip, uint32_t nLayerType = ZT_TLAYER_GIGE, uint32_t nChannels = 1)
        : StubStreamDevice(nLayerType, "Grab", "0042") {
        loadStatus = genicam.LoadXml(pPort, "Grab(0042)", pXml, nLength, nZip, false);
        genicam.SetDeviceOpen();
        for (uint32_t i = 0; i < nChannels; ++i) {
            auto* pGrab = new nsTessaro::CStreamGrab(this, i);
            auto* pStream = new QueueStream;
            // The stream is attached before Open so that the engine runs on the fake.
            pGrab->AttachStream(pStream);
            pGrab->Open();
            m_vecGrab.push_back(pGrab);
            streams.push_back(pStream);
        }
    }
    // The engines go here and not in the base destructor, because they hold a pointer to this
    // device and its genicam member is still alive at this point.
    ~GrabDevice() override { DeleteGrabs(); }
    // An index beyond the channels throws from at() instead of reading past the vector.
    nsTessaro::CStreamGrab& Grab(size_t i = 0) { return *m_vecGrab.at(i); }
    QueueStream& Stream(size_t i = 0) { return *streams.at(i); }

    uint32_t loadStatus = 0;
    nsTessaro::CGenICam genicam;
    std::vector<QueueStream*> streams;  // owned by their engines

    nsTessaro::CGenICam* GetGenICam() override { return &genicam; }
};

// A GrabDevice over the small camera.
struct KeyCamRig {
    // The 0 after the size says that the description is plain text; SimCamRig passes 1 for its
    // zipped one.
    explicit KeyCamRig(uint32_t nLayerType = ZT_TLAYER_GIGE, uint32_t nChannels = 1)
        : xml(KeyCamXml()),
          device(&port, reinterpret_cast<const uint8_t*>(xml.data()),
                 static_cast<uint32_t>(xml.size()), 0, nLayerType, nChannels) {}
    // The order of these members matters: device reads port and xml in its constructor, so both
    // must come before it. They are also destroyed after it.
    KeyCamPort port;
    std::string xml;
    GrabDevice device;
};

// A GrabDevice over the shared simulated camera.
struct SimCamRig {
    // Passes each access to the camera with the arguments narrowed to its types, and returns the
    // camera's status unchanged.
    class Port : public nsTessaro::CTransportLayer {
      public:
        explicit Port(simcam::Camera& camera) : m_camera(camera) {}
        uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override {
            return m_camera.readMemory(static_cast<uint64_t>(nAddress), pBuffer,
                                       static_cast<uint32_t>(nLength));
        }
        uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
            return m_camera.writeMemory(static_cast<uint64_t>(nAddress), pBuffer,
                                        static_cast<uint32_t>(nLength));
        }

      private:
        simcam::Camera& m_camera;
    };
    explicit SimCamRig(uint32_t nLayerType = ZT_TLAYER_GIGE)
        : device(&port, simcam::Camera::descriptionZip().data(),
                 static_cast<uint32_t>(simcam::Camera::descriptionZip().size()), 1, nLayerType) {}
    // Same rule as in KeyCamRig: camera, then the port that refers to it, then the device that
    // uses the port.
    simcam::Camera camera;
    Port port{camera};
    GrabDevice device;
};

}  // namespace tessaro_test
