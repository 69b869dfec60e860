// The Camera Link stand-in driven through its entries as the library drives it, with the
// simulated camera on the far end of a pseudo-terminal: ports, discovery, connection, the
// description, registers, baud rates, line faults, upgrade and a hang-up.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "CamLPorts.h"
#include "CamLResponder.h"
#include "ZtSimCamL.h"
#include "Modules/LoadLibrary/CamLEntries.h"
#include "kit/CallbackRecorder.h"
#include "kit/PollUntil.h"
#include "kit/TempDir.h"
#include "siblings/caml/CamLPortChoice.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

using namespace ztsim;

namespace {

// The entry table is expanded twice with these two macros: this one declares a null function
// pointer member per entry, the next fills it by looking up the entry's own name. The pointer type
// comes from the declaration through decltype, so the cast cannot drift from it.
#define CAMLT_POINTER(name, ret, params, ...) ret(*name) params = nullptr;
#define CAMLT_RESOLVE(name, ...) name = reinterpret_cast<decltype(name)>(Sym(#name));

// Loads the library at run time and holds its entries as typed pointers. Check ok() before calling
// through them, since a failed load or a missing name leaves null pointers. The pointers are valid
// only as long as this object lives, because the destructor unloads the library.
class CamLLib {
  public:
    CamLLib() {
        // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a test, and
        // RTLD_LOCAL keeps the library's symbols from satisfying other lookups.
        m_h = dlopen(TESSARO_LIB_DIR "/libZtCamLVision.so", RTLD_NOW | RTLD_LOCAL);
        if (m_h == nullptr)
            return;
        ZT_CAML_ENTRY_TABLE(CAMLT_RESOLVE, CAMLT_RESOLVE, CAMLT_RESOLVE, CAMLT_RESOLVE)
        Reset = reinterpret_cast<decltype(Reset)>(Sym("ZTSIM_CAML_Reset"));
        HandleCount = reinterpret_cast<decltype(HandleCount)>(Sym("ZTSIM_CAML_GetHandleCount"));
    }
    ~CamLLib() {
        if (m_h != nullptr)
            dlclose(m_h);
    }
    bool ok() const { return m_h != nullptr && m_bAll; }
    ZT_CAML_ENTRY_TABLE(CAMLT_POINTER, CAMLT_POINTER, CAMLT_POINTER, CAMLT_POINTER)
    void (*Reset)() = nullptr;
    uint32_t (*HandleCount)() = nullptr;

  private:
    // Remembers a miss in m_bAll and carries on, so a single absent entry makes ok() false
    // whatever is resolved after it.
    void* Sym(const char* name) {
        void* p = dlsym(m_h, name);
        m_bAll = m_bAll && p != nullptr;
        return p;
    }
    void* m_h = nullptr;
    bool m_bAll = true;
};

using tessaro_test::PollUntil;

using tessaro_test::PortList;

// Gives a test a loaded library, a simulated camera on a pseudo-terminal and a port choice that
// names just that terminal. Tests that need a connection call open(), which fills hHandle;
// TearDown destroys whatever handle is left there.
class CamLFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(lib.ok()) << dlerror();
        // Library state would otherwise carry over from an earlier test in the same process.
        lib.Reset();
        // The far end has to be started before slavePath() is used for the port choice.
        ASSERT_TRUE(far.start()) << "no pseudo-terminal";
        ZT_CAML_SERIAL_PORT_LIST ports = PortList({far.slavePath()});
        ASSERT_EQ(lib.ZT_CamL_SetEnumSerialPorts(&ports), ZT_OK);
    }
    void TearDown() override {
        // The handle goes while the far end is still running. A test that destroys it itself must
        // set hHandle to null, or it would be destroyed twice.
        if (hHandle != nullptr) {
            EXPECT_EQ(lib.ZT_CamL_DestroyHandle(hHandle), ZT_OK);
        }
        far.stop();
    }
    // Runs a discovery and returns its first record; the port choice in SetUp means one camera is
    // expected.
    ZT_CAML_LIB_DEVICE_INFO record() {
        ZT_CAML_DEVICE_LIST list;
        EXPECT_EQ(lib.ZT_CamL_EnumDevice(&list), ZT_OK);
        EXPECT_EQ(list.nDeviceNum, 1u);
        return list.stDevices[0];
    }
    // A failed ASSERT in this helper returns from the helper alone, so the test goes on and fails
    // at its next call.
    void open() {
        ZT_CAML_LIB_DEVICE_INFO info = record();
        ASSERT_EQ(lib.ZT_CamL_CreateHandle(&hHandle, 1, &info), ZT_OK);
        ASSERT_EQ(lib.ZT_CamL_ConnectDevice(hHandle), ZT_OK);
    }
    // Looks the register up by feature name and reads four bytes over the line, most significant
    // first: 00 00 01 40 becomes 320. The read's status is returned instead of checked, so that
    // fault tests can expect a failure; *value is then not meaningful.
    uint32_t readFeature(const char* feature, uint32_t* value) {
        uint64_t address = 0;
        uint32_t length = 0;
        EXPECT_TRUE(simcam::Camera::registerOf(feature, &address, &length));
        uint8_t raw[4] = {};
        uint32_t s = lib.ZT_CamL_ReadMem(hHandle, raw, address, 4);
        *value = uint32_t(raw[0]) << 24 | uint32_t(raw[1]) << 16 | uint32_t(raw[2]) << 8 | raw[3];
        return s;
    }

    CamLLib lib;
    CamLResponder far;
    void* hHandle = nullptr;
};

}  // namespace

using CamLDiscovery = CamLFixture;

TEST_F(CamLDiscovery, FindsTheCameraOnTheChosenPort) {
    ZT_CAML_SERIAL_PORT_LIST ports;
    ASSERT_EQ(lib.ZT_CamL_GetSerialPortList(&ports), ZT_OK);
    auto* l = reinterpret_cast<CamLPortList*>(&ports);
    bool listed = false;
    for (uint32_t i = 0; i < l->nPortNum; ++i) {
        if (far.slavePath() == l->stPorts[i].chPortName)
            listed = (l->stPorts[i].nFlags & ZTSIM_CAML_PORT_CHOSEN) != 0;
    }
    EXPECT_TRUE(listed);

    ZT_CAML_LIB_DEVICE_INFO info = record();
    EXPECT_EQ(far.slavePath(), info.chPortID);
    EXPECT_STREQ(info.chModelName, far.camera().config().id.model.c_str());
    EXPECT_STREQ(info.chManufacturerName, far.camera().config().id.vendor.c_str());
    EXPECT_STREQ(info.chSerialNumber, far.camera().config().id.serial.c_str());
    EXPECT_STREQ(info.chDeviceVersion, far.camera().config().id.version.c_str());

    // While a handle holds the line, discovery still reports its camera.
    open();
    // The line is already in use by hHandle here, yet the list must still name the same serial
    // number.
    ZT_CAML_DEVICE_LIST list;
    ASSERT_EQ(lib.ZT_CamL_EnumDevice(&list), ZT_OK);
    ASSERT_EQ(list.nDeviceNum, 1u);
    EXPECT_STREQ(list.stDevices[0].chSerialNumber, info.chSerialNumber);

    // A port with nothing answering is skipped.
    far.dropReplies(100);
    // The handle must be given up first: while it held the line, the camera was reported anyway.
    // Now discovery depends on an answer from the port, and the replies are being dropped.
    lib.ZT_CamL_DestroyHandle(hHandle);
    hHandle = nullptr;
    // A silent port is no error: the call succeeds with an empty list.
    ASSERT_EQ(lib.ZT_CamL_EnumDevice(&list), ZT_OK);
    EXPECT_EQ(list.nDeviceNum, 0u);
}

TEST_F(CamLDiscovery, PortChoicesAndRecordsAreChecked) {
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        uint32_t count;
        bool unterminated;
    } cases[] = {
        {"not a device path", {"/etc/passwd"}, 1, false},
        {"climbing out of /dev", {"/dev/../etc/shadow"}, 1, false},
        {"relative", {"ttyS0"}, 1, false},
        {"too many", {}, 33, false},
        {"name without its end", {"/dev/ttyS0"}, 1, true},
    };
    for (const Case& c : cases) {
        ZT_CAML_SERIAL_PORT_LIST list = PortList(c.paths);
        auto* l = reinterpret_cast<CamLPortList*>(&list);
        // The count is set by hand so that it can disagree with the paths: 33 is one more than the
        // 32 entries PortList fills at most.
        l->nPortNum = c.count;
        // Filling the whole field leaves no terminator, so the name has to be checked within its
        // own size.
        if (c.unterminated)
            std::memset(l->stPorts[0].chPortName, 'x', sizeof(l->stPorts[0].chPortName));
        EXPECT_EQ(lib.ZT_CamL_SetEnumSerialPorts(&list), ZT_E_INVALID_PARAM) << c.what;
    }
    EXPECT_EQ(lib.ZT_CamL_SetEnumSerialPorts(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_CamL_GetSerialPortList(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_CamL_EnumDevice(nullptr), ZT_E_INVALID_PARAM);

    ZT_CAML_LIB_DEVICE_INFO info{};
    // The port path in a record is checked when the handle is created, under a rule like the one
    // for chosen ports.
    std::strcpy(info.chPortID, "/tmp/not-a-port");
    void* h = nullptr;
    EXPECT_EQ(lib.ZT_CamL_CreateHandle(&h, 0, &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_CamL_CreateHandle(&h, 0, nullptr), ZT_E_INVALID_PARAM);
    std::strcpy(info.chPortID, "/dev/null");  // a device, but no serial line
    // The path passes, because creating a handle does not yet need a working serial line; the
    // connection is what fails. The handle exists all the same and has to be destroyed.
    ASSERT_EQ(lib.ZT_CamL_CreateHandle(&h, 0, &info), ZT_OK);
    EXPECT_EQ(lib.ZT_CamL_ConnectDevice(h), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_CamL_DestroyHandle(h), ZT_OK);
    int bogus = 0;
    uint8_t raw[4];
    // An address that was not given out as a handle must be refused with a status.
    EXPECT_EQ(lib.ZT_CamL_ReadMem(&bogus, raw, 0, 4), ZT_E_HANDLE);
    EXPECT_FALSE(lib.ZT_CamL_IsDeviceConnected(&bogus));
    // The refused creations left no handle behind, and the one that succeeded has been destroyed.
    EXPECT_EQ(lib.HandleCount(), 0u);

    // The record must describe the camera that answers on its port.
    ZT_CAML_LIB_DEVICE_INFO other = record();
    // The port is right and the serial number wrong. Creation accepts the record, and the mismatch
    // comes out at the connection, when the camera can be asked.
    std::strcpy(other.chSerialNumber, "SOMEONE-ELSE");
    ASSERT_EQ(lib.ZT_CamL_CreateHandle(&hHandle, 0, &other), ZT_OK);
    EXPECT_EQ(lib.ZT_CamL_ConnectDevice(hHandle), ZT_E_INVALID_PARAM);
    EXPECT_FALSE(lib.ZT_CamL_IsDeviceConnected(hHandle));
}

using CamLControl = CamLFixture;

TEST_F(CamLControl, DescriptionComesOverTheLine) {
    open();
    EXPECT_TRUE(lib.ZT_CamL_IsDeviceConnected(hHandle));
    uint32_t length = 0;
    // A null buffer of size 0 is the way to ask for the size: the status says too small, and
    // length still receives the full number of bytes.
    EXPECT_EQ(lib.ZT_CamL_GetGenICamXML(hHandle, nullptr, 0, &length), ZT_E_BUFFER_TOO_SMALL);
    const std::string& xml = simcam::Camera::descriptionXml();
    EXPECT_EQ(length, xml.size());
    std::vector<char> buffer(0x300000);
    ASSERT_EQ(lib.ZT_CamL_GetGenICamXML(hHandle, buffer.data(), uint32_t(buffer.size()), &length),
              ZT_OK);
    EXPECT_EQ(std::string(buffer.data(), length), xml);
    // The length is required even when the buffer is large enough, as the caller could not tell
    // how much was written.
    EXPECT_EQ(lib.ZT_CamL_GetGenICamXML(hHandle, buffer.data(), 0x300000, nullptr),
              ZT_E_INVALID_PARAM);
    ASSERT_EQ(lib.ZT_CamL_GetGenICamZIP(hHandle, buffer.data(), uint32_t(buffer.size()), &length),
              ZT_OK);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + length),
              simcam::Camera::descriptionZip());
}

// Stands outside the fixture because the far end needs its own configuration: a camera that offers
// its description just as an archive. The plain text has to come out identical all the same.
TEST(CamLZipOnly, PlainDescriptionIsUnpackedFromTheArchive) {
    CamLLib lib;
    ASSERT_TRUE(lib.ok());
    lib.Reset();
    BootstrapConfig config = CamLResponder::SerialConfig();
    config.manifest = ManifestMode::ZipOnly;
    CamLResponder far(nullptr, config);
    ASSERT_TRUE(far.start());
    ZT_CAML_LIB_DEVICE_INFO info{};
    // The record is filled by hand with nothing but the port, so no discovery is needed and the
    // serial number stays empty.
    std::strcpy(info.chPortID, far.slavePath().c_str());
    void* h = nullptr;
    ASSERT_EQ(lib.ZT_CamL_CreateHandle(&h, 0, &info), ZT_OK);
    ASSERT_EQ(lib.ZT_CamL_ConnectDevice(h), ZT_OK) << "an empty serial number matches any camera";
    std::vector<char> buffer(0x300000);
    uint32_t length = 0;
    ASSERT_EQ(lib.ZT_CamL_GetGenICamXML(h, buffer.data(), uint32_t(buffer.size()), &length), ZT_OK);
    EXPECT_EQ(std::string(buffer.data(), length), simcam::Camera::descriptionXml());
    EXPECT_EQ(lib.ZT_CamL_DestroyHandle(h), ZT_OK);
}

TEST_F(CamLControl, RegistersReadWriteAndInjectedFaultsKeepTheirStatus) {
    open();
    uint64_t address = 0;
    uint32_t len = 0;
    ASSERT_TRUE(simcam::Camera::registerOf("Width", &address, &len));
    uint8_t value[4] = {0, 0, 0x01, 0x40};  // 320, big-endian
    ASSERT_EQ(lib.ZT_CamL_WriteMem(hHandle, value, address, 4), ZT_OK);
    int64_t width = 0;
    // Asking the camera directly proves that the write arrived with the right byte order, before
    // the value is read back over the line.
    ASSERT_EQ(far.camera().getInt("Width", &width), ZT_OK);
    EXPECT_EQ(width, 320);
    uint32_t back = 0;
    ASSERT_EQ(readFeature("Width", &back), ZT_OK);
    EXPECT_EQ(back, 320u);

    far.camera().failAccess(address, 4, ZT_E_ACCESS_DENIED, 1, simcam::AccessKind::Write);
    EXPECT_EQ(lib.ZT_CamL_WriteMem(hHandle, value, address, 4), ZT_E_ACCESS_DENIED);
    // The fault is set for one read. A repeat would succeed, so the time-out expected below shows
    // that a status the camera itself answers is passed on and not retried, unlike a lost answer.
    far.camera().failAccess(address, 4, ZT_E_GC_TIMEOUT, 1, simcam::AccessKind::Read);
    EXPECT_EQ(readFeature("Width", &back), ZT_E_GC_TIMEOUT);
    EXPECT_EQ(lib.ZT_CamL_WriteMem(hHandle, value, 0x0800, 4), ZT_E_ACCESS_DENIED)
        << "no writable field there";
    EXPECT_EQ(lib.ZT_CamL_ReadMem(hHandle, nullptr, address, 4), ZT_E_INVALID_PARAM);
    // The start is 2 below the end of the 64-bit range, so adding 4 wraps around to 2; the range
    // must be refused before anything is sent.
    EXPECT_EQ(lib.ZT_CamL_ReadMem(hHandle, value, ~0ull - 1, 4), ZT_E_INVALID_PARAM);

    // A read longer than one frame carries is split and comes back whole.
    std::vector<uint8_t> file(10000);
    ASSERT_EQ(lib.ZT_CamL_ReadMem(hHandle, file.data(), boot::kXmlFileAddress, file.size()), ZT_OK);
    EXPECT_EQ(std::string(file.begin(), file.end()),
              simcam::Camera::descriptionXml().substr(0, file.size()));

    // No image path over the serial line.
    EXPECT_EQ(lib.ZT_CamL_StartAcquisition(hHandle), ZT_E_NOT_SUPPORTED);
}

TEST_F(CamLControl, LineFaultsGiveAStatusAndTheLinkRecovers) {
    open();
    // A short time-out keeps the silent cases quick, and it is what the pending answer of 300
    // below has to exceed.
    ASSERT_EQ(lib.ZT_CamL_SetSerialTimeOut(hHandle, 100), ZT_OK);
    EXPECT_EQ(lib.ZT_CamL_SetSerialTimeOut(hHandle, 3600000), ZT_E_INVALID_PARAM);
    uint32_t v = 0;
    // The counts follow from the retries of a read: one lost or damaged answer is made good by
    // asking again, while three use up the attempts and give the error. No fault is left over
    // then, so the next read works.
    struct Case {
        const char* what;
        std::function<void()> fault;
        uint32_t expected;
    } cases[] = {
        {"one lost answer is asked for again", [&] { far.dropReplies(1); }, ZT_OK},
        {"one damaged answer is asked for again", [&] { far.corruptReplies(1); }, ZT_OK},
        {"a camera that keeps silent", [&] { far.dropReplies(3); }, ZT_E_GC_TIMEOUT},
        {"answers that stay damaged", [&] { far.corruptReplies(3); }, ZT_E_BAD_PACKET},
        {"an answer longer than asked for", [&] { far.oversizeReplies(1, 16); }, ZT_E_BAD_PACKET},
        {"a pending answer past the time-out", [&] { far.pendingReplies(1, 300); }, ZT_OK},
        {"noise on the line",
         [&] {
             far.sendRaw({0xC5, 0x3A, 0x00, 0x11, 0xC5, 0xFF});
         },
         ZT_OK},
    };
    for (const Case& c : cases) {
        c.fault();
        EXPECT_EQ(readFeature("Width", &v), c.expected) << c.what;
        // The second read shows that late or leftover bytes of the fault are not taken for the
        // answer to a new request.
        EXPECT_EQ(readFeature("Width", &v), ZT_OK) << "after: " << c.what;
        EXPECT_EQ(v, 640u) << c.what;
    }
    // Writes are not repeated: a lost answer is the caller's to judge.
    far.dropReplies(1);
    uint8_t value[4] = {0, 0, 0x01, 0x00};
    // One lost answer is enough for a time-out here, whereas the same fault on a read was hidden
    // by a retry. The register may have been changed even though the call failed.
    EXPECT_EQ(lib.ZT_CamL_WriteMem(hHandle, value, boot::kHeartbeatTimeout, 4), ZT_E_GC_TIMEOUT);
}

TEST_F(CamLControl, BaudRatesAreNegotiatedWithTheCamera) {
    ZT_CAML_LIB_DEVICE_INFO info = record();
    ASSERT_EQ(lib.ZT_CamL_CreateHandle(&hHandle, 0, &info), ZT_OK);
    // Before the connection: the host's own rates; a choice waits for the connection.
    uint32_t mask = 0, code = 0;
    ASSERT_EQ(lib.ZT_CamL_GetSupportDeviceBaudrate(hHandle, &mask), ZT_OK);
    // The low eight bits stand for one rate each, and 0x40000000 is the extra choice that picks
    // the fastest common rate further down.
    EXPECT_EQ(mask, 0xFFu | 0x40000000u);
    // A rate is given as a single bit; 3 has two bits set and names no rate.
    EXPECT_EQ(lib.ZT_CamL_SetDeviceBaudrate(hHandle, 3), ZT_E_INVALID_PARAM);
    ASSERT_EQ(lib.ZT_CamL_SetDeviceBaudrate(hHandle, 4), ZT_OK);
    ASSERT_EQ(lib.ZT_CamL_GetDeviceBaudrate(hHandle, &code), ZT_OK);
    EXPECT_EQ(code, 4u);
    EXPECT_EQ(lib.ZT_CamL_SetSerialTimeOut(hHandle, 0), ZT_OK) << "0 takes the default";
    ASSERT_EQ(lib.ZT_CamL_ConnectDevice(hHandle), ZT_OK);
    // The rate chosen earlier reaches the camera as part of connecting.
    EXPECT_EQ(far.baudCode(), 4u);
    ASSERT_EQ(lib.ZT_CamL_GetDeviceBaudrate(hHandle, &code), ZT_OK);
    EXPECT_EQ(code, 4u);

    // Connected: the camera's rates (9600 to 115200 here).
    ASSERT_EQ(lib.ZT_CamL_GetSupportDeviceBaudrate(hHandle, &mask), ZT_OK);
    EXPECT_EQ(mask, 0x1Fu | 0x40000000u);
    // 128 is a rate the host offered before the connection, but it lies outside the camera's 0x1F,
    // so the answer is not supported rather than invalid.
    EXPECT_EQ(lib.ZT_CamL_SetDeviceBaudrate(hHandle, 128), ZT_E_NOT_SUPPORTED);
    ASSERT_EQ(lib.ZT_CamL_SetDeviceBaudrate(hHandle, 0x40000000), ZT_OK);
    // The common rates are the five bits of 0x1F, and the highest of them is 16.
    EXPECT_EQ(far.baudCode(), 16u) << "the fastest both ends have";
    uint32_t v = 0;
    EXPECT_EQ(readFeature("Width", &v), ZT_OK);

    // A camera that acknowledges a new rate but stays at the old one: the read-back fails,
    // the host goes back to where the line works.
    ASSERT_EQ(lib.ZT_CamL_SetSerialTimeOut(hHandle, 100), ZT_OK);
    far.stickToBaud(true);
    // The camera's acknowledgement is not enough: the host switches, fails to reach the camera at
    // the new rate and has to return to 16, or the read below would fail as well.
    EXPECT_EQ(lib.ZT_CamL_SetDeviceBaudrate(hHandle, 4), ZT_E_SERIAL_COMM);
    EXPECT_EQ(far.baudCode(), 16u);
    EXPECT_EQ(readFeature("Width", &v), ZT_OK);
    EXPECT_EQ(lib.ZT_CamL_GetDeviceBaudrate(hHandle, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_CamL_GetSupportDeviceBaudrate(hHandle, nullptr), ZT_E_INVALID_PARAM);
}

// Adds a temporary directory for the firmware image to the connected-camera set-up.
class CamLUpgrade : public CamLFixture {
  protected:
    tessaro_test::TempDir tmp;
};

TEST_F(CamLUpgrade, FirmwareGoesThroughTheUpgradeWindow) {
    open();
    std::string image;
    // Since 13 is odd, the bytes run through all 256 values, zeros included, so an image handled
    // as text would come out cut or changed.
    for (int i = 0; i < 9000; ++i)
        image.push_back(char(i * 13));
    std::string path = tmp.Write("fw.bin", image);
    EXPECT_EQ(lib.ZT_CamL_LocalUpgrade(hHandle, nullptr), ZT_E_INVALID_PARAM);
    // A missing file is told apart from a null path, and neither attempt may hinder the real
    // upgrade that follows.
    EXPECT_EQ(lib.ZT_CamL_LocalUpgrade(hHandle, (tmp.Path() + "/none").c_str()), ZT_E_FILE);
    ASSERT_EQ(lib.ZT_CamL_LocalUpgrade(hHandle, path.c_str()), ZT_OK);
    uint32_t progress = 0;
    // The upgrade call returns when the transfer is finished, so the progress already stands at
    // 100.
    ASSERT_EQ(lib.ZT_CamL_GetUpgradeProcess(hHandle, &progress), ZT_OK);
    EXPECT_EQ(progress, 100u);
    // The comparison uses the file as the camera stored it, so lost, doubled or reordered blocks
    // would show.
    std::vector<uint8_t> firmware;
    ASSERT_EQ(far.camera().fileContents("Firmware", &firmware), ZT_OK);
    EXPECT_EQ(std::string(firmware.begin(), firmware.end()), image);
}

using ExceptionSink = tessaro_test::CallbackRecorder<uint32_t>;

TEST_F(CamLControl, HangUpIsReportedThroughTheExceptionCallback) {
    open();
    ExceptionSink sink;
    // Registered before the hang-up, so that the event cannot pass unseen.
    ASSERT_EQ(lib.ZT_CamL_RegisterExceptionCallBack(hHandle, &ExceptionSink::ValueCallback, &sink),
              ZT_OK);
    far.hangUp();
    // The report may come some time after the hang-up, so the test waits for it before looking at
    // the code.
    ASSERT_TRUE(sink.WaitFor(1));
    EXPECT_EQ(sink.Last(), ZTSIM_CAML_EXCEPTION_DISCONNECTED);
    uint32_t v = 0;
    uint32_t s = readFeature("Width", &v);
    // A line that is gone gives a communication error, not the time-out of a camera that keeps
    // silent.
    EXPECT_TRUE(s == ZT_E_COMM) << std::hex << s;
    EXPECT_FALSE(lib.ZT_CamL_IsDeviceConnected(hHandle));
    // Checked last on purpose: the failed read above must not report the same disconnection a
    // second time.
    EXPECT_EQ(sink.Count(), 1u);
}
