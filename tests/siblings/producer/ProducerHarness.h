// Loads a built GenTL producer with dlopen, resolves its GenTL entries and its ZTSIM_
// entries, and offers the small helpers the producer tests share.
#pragma once

#include "Modules/LoadLibrary/GenTLEntries.h"
#include "ZtProducerSim.h"

#include <SimCam.h>

#include "kit/PollUntil.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace producer_test {

// The expected shape of one producer file: the pairs give a transport layer type and a camera
// count for each interface, so the FGGEV entry has two GEV interfaces, one with 2 cameras and one
// with 1.
struct Variant {
    const char* file;
    const char* tag;
    std::vector<std::pair<std::string, uint32_t>> interfaces;  // TL type, cameras
    uint32_t boardType;
    bool cxpCodes;
};

// The list is a function-local static, built on the first call, so a suite instantiated during
// static initialisation can already use it. The reference stays valid until exit.
inline const std::vector<Variant>& Variants() {
    static const std::vector<Variant> v = {
        {"ZtFGProducerGEV.cti", "FGGEV", {{"GEV", 2}, {"GEV", 1}}, 1, false},
        {"ZtFGProducerCML.cti", "FGCML", {{"CL", 1}, {"CL", 1}}, 4, false},
        {"ZtFGProducerCXP.cti", "FGCXP", {{"CXP", 2}, {"CXP", 1}}, 8, true},
        {"ZtFGProducerXoF.cti", "FGXOF", {{"XoF", 1}}, 16, true},
        {"libZtWQProducer.so", "WQ", {{"GEV", 1}}, 64, false},
        {"libZtProducerVIR.so", "VIR", {{"VIRGEV", 1}, {"VIRU3V", 1}, {"VIRTLCL", 1}}, 0, false},
    };
    return v;
}

// The result contains a slash, so dlopen takes it as a path and does not search the system library
// directories.
inline std::string ProducerPath(const char* file) {
    return std::string(TESSARO_LIB_DIR) + "/" + file;
}

// One loaded producer: every GenTL entry as a member of its own name, the ZTSIM_ entries
// without their prefix.
struct Producer {
// The GenTL header's P-prefixed pointer type gives each member its signature; the variadic tail
// swallows the table's other columns. The initialiser leaves an entry null until it is resolved.
#define PT_MEMBER(name, ...) P##name name = nullptr;
    ZT_GENTL_ENTRY_TABLE(PT_MEMBER, PT_MEMBER, PT_MEMBER, PT_MEMBER, PT_MEMBER)
#undef PT_MEMBER
#define PT_SIM(name) decltype(&ZTSIM_GenTL_##name) name = nullptr;
    PT_SIM(Reset)
    PT_SIM(GetInterfaceCount)
    PT_SIM(GetCameraCount) PT_SIM(AddInterface) PT_SIM(AddCamera) PT_SIM(GetCamera)
        PT_SIM(SetCameraPresent) PT_SIM(SetInterfacePresent) PT_SIM(SetAccessStatus)
            PT_SIM(SetInterfaceInfo) PT_SIM(EmitInterfaceEvent) PT_SIM(RaiseStreamException)
                PT_SIM(FailCall) PT_SIM(FailCallOnThisThread) PT_SIM(FailInfo) PT_SIM(SetCallDelay)
                    PT_SIM(GetCallCount) PT_SIM(SetFrameDelay) PT_SIM(DropFrames)
                        PT_SIM(TruncateFrames) PT_SIM(SetSubImages)
#undef PT_SIM

                            void* module = nullptr;
    // Names of the entries that did not resolve, or the loader's message when the file itself did
    // not load. It is what a test prints when ok() is false.
    std::vector<std::string> missing;

    // Failures are collected rather than thrown, and resolving goes on after a miss, so one run
    // lists every absent entry. After a failed load all pointers stay null.
    explicit Producer(const char* file) {
        // RTLD_LOCAL keeps the equally named entries of several producers apart; RTLD_NOW makes an
        // unresolved dependency fail here instead of at the first call.
        module = dlopen(ProducerPath(file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            missing.push_back(dlerror());
            return;
        }
// The name serves both as the member assigned and, stringised, as the symbol looked up, so the two
// cannot drift apart.
#define PT_RESOLVE(name, ...)                               \
    name = reinterpret_cast<P##name>(dlsym(module, #name)); \
    if (name == nullptr)                                    \
        missing.push_back(#name);
        // All five groups of the table go through the same macro, so an entry absent from any
        // group makes ok() false.
        ZT_GENTL_ENTRY_TABLE(PT_RESOLVE, PT_RESOLVE, PT_RESOLVE, PT_RESOLVE, PT_RESOLVE)
#undef PT_RESOLVE
#define PT_SIM(name)                                                              \
    name = reinterpret_cast<decltype(name)>(dlsym(module, "ZTSIM_GenTL_" #name)); \
    if (name == nullptr)                                                          \
        missing.push_back("ZTSIM_GenTL_" #name);
        PT_SIM(Reset)
        PT_SIM(GetInterfaceCount)
        PT_SIM(GetCameraCount) PT_SIM(AddInterface) PT_SIM(AddCamera) PT_SIM(GetCamera)
            PT_SIM(SetCameraPresent) PT_SIM(SetInterfacePresent) PT_SIM(SetAccessStatus)
                PT_SIM(SetInterfaceInfo) PT_SIM(EmitInterfaceEvent) PT_SIM(RaiseStreamException)
                    PT_SIM(FailCall) PT_SIM(FailCallOnThisThread) PT_SIM(FailInfo)
                        PT_SIM(SetCallDelay) PT_SIM(GetCallCount) PT_SIM(SetFrameDelay)
                            PT_SIM(DropFrames) PT_SIM(TruncateFrames) PT_SIM(SetSubImages)
#undef PT_SIM
    }
    // Every entry pointer dangles once the module is closed, so nothing copied out of this object
    // may be called afterwards.
    ~Producer() {
        if (module != nullptr)
            dlclose(module);
    }
    // A copy would close the same module handle a second time.
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    // Check this before calling any entry: a false result means at least one pointer may be null.
    bool ok() const {
        return module != nullptr && missing.empty();
    }
    // True once nCount callers sleep in the named wait ("EventGetData:waiting",
    // "FrameDelay:waiting"): a test wakes a waiter only once it waits.
    bool WaitingIn(const char* pWait, uint64_t nCount = 1) const {
        // The count is read afresh at each poll, and a failing GetCallCount is treated as "not
        // yet" rather than as an error.
        return tessaro_test::PollUntil([&] {
            uint64_t n = 0;
            return GetCallCount(pWait, &n) == ZT_OK && n >= nCount;
        });
    }

    // The cast is unchecked, so the test and the producer have to be built with the same SimCam.h.
    simcam::Camera* Cam(uint32_t ifIndex, uint32_t camIndex) {
        return static_cast<simcam::Camera*>(GetCamera(ifIndex, camIndex));
    }
};

// Text answers of the size convention: asks for the size, then reads.
template <class F>
std::string Text(F&& query) {
    // The size is passed in and out: with a null buffer the producer reports the bytes needed,
    // terminator included. An empty text therefore has size 1 and gives "", while size 0 is
    // treated as an error.
    size_t size = 0;
    if (query(nullptr, &size) != GC_ERR_SUCCESS || size == 0)
        return "<error>";
    std::string s(size, '\0');
    if (query(&s[0], &size) != GC_ERR_SUCCESS)
        return "<error>";
    // Drops the terminator counted in the size: "GEV" is answered with size 4 and ends up 3
    // characters long.
    s.resize(std::strlen(s.c_str()));
    return s;
}

// A producer opened as the library opens it: library, system module, interface list.
class OpenProducer {
  public:
    // With an unusable producer nothing is called and tl stays null, so a test must check p.ok()
    // before using the helpers.
    explicit OpenProducer(const char* file) : p(file) {
        if (!p.ok())
            return;
        p.GCCloseLib();  // a previous test may have left it open
        // Reset runs while the library is closed, so GCInitLib and TLOpen start on the reset
        // simulation.
        EXPECT_EQ(p.Reset(), ZT_OK);
        EXPECT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
        EXPECT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        // GenTL answers interface queries from the list made by the last update, so this has to
        // precede InterfaceId and OpenInterface.
        EXPECT_EQ(p.TLUpdateInterfaceList(tl, &changed, GENTL_INFINITE), GC_ERR_SUCCESS);
    }
    ~OpenProducer() {
        if (!p.ok())
            return;
        // Closing runs in the reverse order of opening. The results are not checked, as a test may
        // have closed these itself.
        p.TLClose(tl);
        p.GCCloseLib();
        p.FailCall(nullptr, 0, 0, 0);
        p.Reset();
    }
    OpenProducer(const OpenProducer&) = delete;
    OpenProducer& operator=(const OpenProducer&) = delete;

    std::string InterfaceId(uint32_t i) {
        return Text([&](char* b, size_t* n) { return p.TLGetInterfaceID(tl, i, b, n); });
    }
    // A bad index makes InterfaceId return "<error>", which is then passed on as the ID, so the
    // failure shows in the TLOpenInterface check.
    IF_HANDLE OpenInterface(uint32_t i) {
        IF_HANDLE h = nullptr;
        EXPECT_EQ(p.TLOpenInterface(tl, InterfaceId(i).c_str(), &h), GC_ERR_SUCCESS);
        bool8_t changed = 0;
        // The device list is filled here so that DeviceId and OpenDevice work on the returned
        // handle at once; the timeout is in milliseconds.
        EXPECT_EQ(p.IFUpdateDeviceList(h, &changed, 1000), GC_ERR_SUCCESS);
        return h;
    }
    std::string DeviceId(IF_HANDLE h, uint32_t i) {
        return Text([&](char* b, size_t* n) { return p.IFGetDeviceID(h, i, b, n); });
    }
    DEV_HANDLE OpenDevice(IF_HANDLE h, uint32_t i,
                          DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_CONTROL) {
        DEV_HANDLE d = nullptr;
        EXPECT_EQ(p.IFOpenDevice(h, DeviceId(h, i).c_str(), flags, &d), GC_ERR_SUCCESS);
        return d;
    }
    // This is the port of the remote device, the camera itself. It belongs to the device handle
    // and is not closed separately.
    PORT_HANDLE Port(DEV_HANDLE d) {
        PORT_HANDLE port = nullptr;
        EXPECT_EQ(p.DevGetPort(d, &port), GC_ERR_SUCCESS);
        return port;
    }
    // Opens the stream at index 0.
    DS_HANDLE OpenStream(DEV_HANDLE d) {
        DS_HANDLE ds = nullptr;
        char id[64];
        size_t n = sizeof id;
        EXPECT_EQ(p.DevGetDataStreamID(d, 0, id, &n), GC_ERR_SUCCESS);
        EXPECT_EQ(p.DevOpenDataStream(d, id, &ds), GC_ERR_SUCCESS);
        return ds;
    }

    // Big-endian feature registers of the camera through a port.
    GC_ERROR WriteFeature(PORT_HANDLE port, const char* feature, uint32_t value) {
        uint64_t address = 0;
        uint32_t length = 0;
        EXPECT_TRUE(simcam::Camera::registerOf(feature, &address, &length)) << feature;
        // The most significant byte goes first whatever the host order: 0x01020304 is written as
        // 01 02 03 04.
        uint8_t be[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                         uint8_t(value)};
        size_t n = 4;
        // The status is returned, not checked, so that a test can also expect a refused write.
        return p.GCWritePort(port, address, be, &n);
    }
    GC_ERROR ReadFeature(PORT_HANDLE port, const char* feature, uint32_t* value) {
        uint64_t address = 0;
        uint32_t length = 0;
        EXPECT_TRUE(simcam::Camera::registerOf(feature, &address, &length)) << feature;
        // Zeroed so that a failing read which delivers no bytes yields 0 rather than stack
        // contents.
        uint8_t be[4] = {};
        size_t n = 4;
        GC_ERROR e = p.GCReadPort(port, address, be, &n);
        *value = uint32_t(be[0]) << 24 | uint32_t(be[1]) << 16 | uint32_t(be[2]) << 8 | be[3];
        return e;
    }

    // Members outlive the destructor body, so the module is unloaded only after TLClose and
    // GCCloseLib have run.
    Producer p;
    TL_HANDLE tl = nullptr;
};

// The parts of a "local:" port URL.
struct LocalUrl {
    std::string name;
    uint64_t address = 0;
    uint64_t length = 0;
};

// Both numbers are hexadecimal. "local:a.zip;1000;2A0?x=1" gives name "a.zip", address 0x1000 and
// length 0x2A0 (672); digits that do not parse make std::stoull throw.
inline bool ParseLocalUrl(const std::string& url, LocalUrl* out) {
    if (url.rfind("local:", 0) != 0)
        return false;
    const size_t s1 = url.find(';');
    // Without a first semicolon s1 + 1 wraps to 0, and this search finds nothing either, so the
    // check below covers both cases.
    const size_t s2 = url.find(';', s1 + 1);
    if (s1 == std::string::npos || s2 == std::string::npos)
        return false;
    out->name = url.substr(6, s1 - 6);
    out->address = std::stoull(url.substr(s1 + 1, s2 - s1 - 1), nullptr, 16);
    // An optional query after the length is cut off; in the example q is 20 and s2 is 16, leaving
    // the 3 characters "2A0".
    const size_t q = url.find('?', s2);
    out->length = std::stoull(
        url.substr(s2 + 1, q == std::string::npos ? std::string::npos : q - s2 - 1), nullptr, 16);
    return true;
}

// Reads a whole port range in pieces, as a node map would.
inline std::vector<uint8_t> ReadRange(Producer& p, PORT_HANDLE port, uint64_t address,
                                      uint64_t length) {
    std::vector<uint8_t> out(length);
    for (uint64_t off = 0; off < length;) {
        // A length of 2500 is read as 1000, 1000 and 500 bytes. The producer sets n to what it
        // delivered, and the offset advances by that, so a short read is continued.
        size_t n = std::min<uint64_t>(1000, length - off);
        if (p.GCReadPort(port, address + off, out.data() + off, &n) != GC_ERR_SUCCESS)
            return {};
        off += n;
    }
    return out;
}

}  // namespace producer_test
