// Test builds of the producer (beside this program) loaded the way the library loads
// producers: through CGenTLLibrary::LoadCti and through the GenTL manager. The complete build
// and the one without optional entries load; the one without DSGetBufferInfo, the one whose
// GCInitLib fails and the one whose TLOpen fails are refused and leave nothing behind.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FakeLib.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Modules/LoadLibrary/GenTLManager.h"
#include "Tessaro/ZtDeviceInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "ZtProducerSim.h"

using namespace nsTessaro;
using tessaro_test::ModuleDir;

namespace {

// Every build has a virtual GigE interface with one camera and a virtual frame-grabber
// interface with two.
constexpr uint32_t kInterfaces = 2;
const char* const kTLTypes[kInterfaces] = {"VIRGEV", "VIRTLCL"};
constexpr uint32_t kCameras[kInterfaces] = {1, 2};
constexpr uint32_t kLayerTypes[kInterfaces] = {ZT_TLAYER_VIR_GIGE, ZT_TLAYER_VIR_FG};

// A test build kept mapped by the test, so that its call counts outlive the library's unload.
class Build {
  public:
    explicit Build(const char* file) : m_path(ModuleDir() + file) {
        m_module = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_module == nullptr)
            return;
        m_reset = reinterpret_cast<decltype(m_reset)>(dlsym(m_module, "ZTSIM_GenTL_Reset"));
        m_count = reinterpret_cast<decltype(m_count)>(dlsym(m_module, "ZTSIM_GenTL_GetCallCount"));
        if (m_reset != nullptr)
            m_reset();
    }
    ~Build() {
        if (m_module != nullptr)
            dlclose(m_module);
    }
    Build(const Build&) = delete;
    Build& operator=(const Build&) = delete;

    bool ok() const { return m_module != nullptr && m_reset != nullptr && m_count != nullptr; }
    const char* path() const { return m_path.c_str(); }
    uint64_t Calls(const char* entry) const {
        uint64_t n = 0;
        EXPECT_EQ(m_count(entry, &n), ZT_OK) << entry;
        return n;
    }
    bool HasEntry(const char* entry) const { return dlsym(m_module, entry) != nullptr; }

  private:
    std::string m_path;
    void* m_module = nullptr;
    decltype(&ZTSIM_GenTL_Reset) m_reset = nullptr;
    decltype(&ZTSIM_GenTL_GetCallCount) m_count = nullptr;
};

struct Case {
    const char* file;
    uint32_t loadStatus;  // of LoadCti and of the manager's interface listing
    uint64_t initCalls, openCalls, closeLibCalls;  // producer calls the failed or good load made
    bool optional;                                 // the optional entries are there
};

const Case kCases[] = {
    {"ZtProducerFull.cti", ZT_OK, 1, 1, 0, true},
    {"ZtProducerNoOpt.cti", ZT_OK, 1, 1, 0, false},
    // A required entry missing: refused before the producer is initialised.
    {"ZtProducerNoInfo.cti", ZT_E_NOT_LOADED, 0, 0, 0, true},
    // GC_ERR_NOT_AVAILABLE: nothing opened, nothing to close.
    {"ZtProducerFailInit.cti", ZT_E_NOT_SUPPORTED, 1, 0, 0, true},
    // GC_ERR_RESOURCE_EXHAUSTED: the initialised library is closed again.
    {"ZtProducerFailOpen.cti", ZT_E_OVERFLOW, 1, 1, 1, true},
};

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string s = info.param.file;
    return s.substr(std::strlen("ZtProducer"),
                    s.size() - std::strlen("ZtProducer") - std::strlen(".cti"));
}

class ProducerBuild : public ::testing::TestWithParam<Case> {
  protected:
    void TearDown() override {
        GetGenTLManager()->DeInit(true);
        lib.UnloadAllCti(true);
    }
    CGenTLLibrary& lib = *CGenTLLibrary::GetInstance();
};

std::string Field(const char* p, size_t n) {
    return std::string(p, strnlen(p, n));
}

}  // namespace

TEST_P(ProducerBuild, LoadsThroughTheLibraryOrIsRefusedWithTheMappedStatus) {
    const Case& c = GetParam();
    Build b(c.file);
    ASSERT_TRUE(b.ok()) << c.file;
    EXPECT_EQ(b.HasEntry("DSGetBufferInfo"), std::string(c.file) != "ZtProducerNoInfo.cti");
    EXPECT_EQ(b.HasEntry("IFGetVersionString"), c.optional);

    uint32_t index = 0xFFFF;
    ASSERT_EQ(lib.LoadCti(b.path(), &index), c.loadStatus);
    EXPECT_EQ(b.Calls("GCInitLib"), c.initCalls);
    EXPECT_EQ(b.Calls("TLOpen"), c.openCalls);
    EXPECT_EQ(b.Calls("GCCloseLib"), c.closeLibCalls);
    uint32_t found = 0xFFFF;
    if (c.loadStatus != ZT_OK) {
        EXPECT_EQ(index, 0xFFFFu) << "nothing written on failure";
        EXPECT_EQ(lib.GetCtiIndexByCtiPath(b.path(), &found), ZT_E_INVALID_PARAM)
            << "the slot was freed";
        // The refused build can be loaded again: the producer was left closed.
        EXPECT_EQ(lib.LoadCti(b.path(), &index), c.loadStatus);
        return;
    }
    ASSERT_EQ(lib.GetCtiIndexByCtiPath(b.path(), &found), ZT_OK);
    EXPECT_EQ(found, index);

    // The library's answers over the producer's system and interface modules.
    bool8_t changed = 0;
    ASSERT_EQ(lib.TLUpdateInterfaceList(index, &changed, 0), ZT_OK);
    EXPECT_EQ(changed, 1);
    uint32_t count = 0;
    ASSERT_EQ(lib.TLGetNumInterfaces(index, &count), ZT_OK);
    ASSERT_EQ(count, kInterfaces);
    char id[64] = {};
    size_t size = sizeof id;
    ASSERT_EQ(lib.TLGetInterfaceID(index, 0, id, &size), ZT_OK);
    EXPECT_EQ(size, std::strlen(id) + 1);
    size = 4;
    EXPECT_EQ(lib.TLGetInterfaceID(index, 0, id, &size), ZT_E_BUFFER_TOO_SMALL);
    size = sizeof id;
    EXPECT_EQ(lib.TLGetInterfaceID(index, kInterfaces, id, &size), ZT_E_INVALID_PARAM)
        << "GC_ERR_INVALID_INDEX";
    size = sizeof id;
    ASSERT_EQ(lib.TLGetInterfaceID(index, 0, id, &size), ZT_OK);
    IF_HANDLE hIf = nullptr;
    ASSERT_EQ(lib.TLOpenInterface(index, id, &hIf), ZT_OK);
    EXPECT_EQ(lib.TLOpenInterface(index, "NoSuchInterface", &hIf), ZT_E_INVALID_PARAM)
        << "GC_ERR_INVALID_ID";
    char producerVersion[64] = {}, driverVersion[64] = {};
    const uint32_t versionStatus = lib.IFGetVersionString(
        index, hIf, producerVersion, sizeof producerVersion, driverVersion, sizeof driverVersion);
    if (c.optional) {
        EXPECT_EQ(versionStatus, ZT_OK);
        EXPECT_EQ(std::string(producerVersion), std::string(c.file) + " 1.0.0");
    } else {
        EXPECT_EQ(versionStatus, ZT_E_NOT_LOADED);
        EXPECT_EQ(lib.DSRegisterExceptionCallback(index, nullptr, nullptr, nullptr),
                  ZT_E_NOT_LOADED);
        EXPECT_EQ(lib.DSGetBufferChunkData(index, nullptr, nullptr, nullptr, nullptr),
                  ZT_E_NOT_LOADED);
        EXPECT_EQ(lib.GCSetConfigIntValue(index, nullptr, 1, 1), ZT_E_NOT_LOADED);
    }
    EXPECT_EQ(lib.IFClose(index, hIf), ZT_OK);
    EXPECT_EQ(lib.IFClose(index, hIf), ZT_E_BAD_STATE) << "GC_ERR_INVALID_HANDLE";

    // Unloading closes the system module, then the library, once each.
    ASSERT_EQ(lib.UnloadCti(index), ZT_OK);
    EXPECT_EQ(b.Calls("TLClose"), 1u);
    EXPECT_EQ(b.Calls("GCCloseLib"), 1u);
    EXPECT_EQ(lib.GetCtiIndexByCtiPath(b.path(), &found), ZT_E_INVALID_PARAM);
}

TEST_P(ProducerBuild, ListsItsCamerasThroughTheGenTLManager) {
    const Case& c = GetParam();
    Build b(c.file);
    ASSERT_TRUE(b.ok()) << c.file;
    CGenTLManager* mgr = GetGenTLManager();
    GenTLInterfaceList interfaces;
    ASSERT_EQ(mgr->EnumInterfacesGenTL(b.path(), interfaces), c.loadStatus);
    uint32_t index = 0xFFFF;
    if (c.loadStatus != ZT_OK) {
        EXPECT_TRUE(interfaces.empty());
        EXPECT_EQ(lib.GetCtiIndexByCtiPath(b.path(), &index), ZT_E_INVALID_PARAM)
            << "a refused producer is not kept";
        EXPECT_EQ(b.Calls("TLGetNumInterfaces"), 0u);
        return;
    }
    ASSERT_EQ(interfaces.size(), kInterfaces);
    ASSERT_EQ(lib.GetCtiIndexByCtiPath(b.path(), &index), ZT_OK);
    uint32_t byEnum = 9, byGenTL = 9;
    ASSERT_TRUE(mgr->GetLoadCounts(index, &byEnum, &byGenTL));
    EXPECT_EQ(byEnum, 0u);
    EXPECT_EQ(byGenTL, 1u);

    std::vector<std::string> serials;
    for (uint32_t i = 0; i < kInterfaces; ++i) {
        const GENTL_INTERFACE_INFO_INTER& r = interfaces[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.nCtiIndex, index);
        EXPECT_EQ(Field(r.chTLType, sizeof r.chTLType), kTLTypes[i]);
        EXPECT_EQ(GetTLayerTypeOfInterface(r), kLayerTypes[i]);
        EXPECT_FALSE(Field(r.chSerialNumber, sizeof r.chSerialNumber).empty());
        EXPECT_EQ(Field(r.chManufacturer, sizeof r.chManufacturer), "Tessaro");
        EXPECT_EQ(r.nPCIEInfo, (0u << 8) | (i << 3) | 1u) << "board type 0, interface index, 1";

        GenTLDeviceList devices;
        ASSERT_EQ(mgr->EnumDevices(true, index, r.chInterfaceID, devices), ZT_OK);
        ASSERT_EQ(devices.size(), kCameras[i]);
        for (const GENTL_DEVICE_INFO_INTER& d : devices) {
            EXPECT_EQ(d.nTLayerType, kLayerTypes[i]);
            EXPECT_EQ(Field(d.chTLType, sizeof d.chTLType), kTLTypes[i]);
            EXPECT_EQ(Field(d.chInterfaceID, sizeof d.chInterfaceID),
                      Field(r.chInterfaceID, sizeof r.chInterfaceID));
            EXPECT_EQ(Field(d.chVendorName, sizeof d.chVendorName), "Tessaro");
            serials.push_back(Field(d.chSerialNumber, sizeof d.chSerialNumber));
            EXPECT_EQ(Field(d.chDeviceID, sizeof d.chDeviceID), "DEV_" + serials.back());
        }
        if (i == 0) {
            EXPECT_EQ(devices[0].SpecialInfo.stGigEInfo.nIpCfgOption, 0x7u);
            EXPECT_EQ(devices[0].SpecialInfo.stGigEInfo.nCurrentIp >> 16, 0xA9FEu) << "link-local";
        }
    }
    // Opening a camera through the manager, then finding it by its serial number.
    std::string deviceId, interfaceId;
    uint32_t foundIndex = 0xFFFF;
    IF_HANDLE hIf = nullptr;
    ASSERT_EQ(mgr->FindDeviceBySerialNumber(serials.back().c_str(), 0, 0, &foundIndex, deviceId,
                                            interfaceId, &hIf),
              ZT_OK);
    EXPECT_EQ(foundIndex, index);
    DEV_HANDLE hDev = nullptr;
    ASSERT_EQ(mgr->OpenDevice(index, deviceId.c_str(), DEVICE_ACCESS_CONTROL, &hDev), ZT_OK);
    EXPECT_NE(hDev, nullptr);
    DEV_HANDLE second = nullptr;
    EXPECT_EQ(mgr->OpenDevice(index, deviceId.c_str(), DEVICE_ACCESS_CONTROL, &second),
              ZT_E_BAD_STATE)
        << "GC_ERR_RESOURCE_IN_USE";
    ASSERT_EQ(mgr->CloseDevice(index, deviceId.c_str()), ZT_OK);
    EXPECT_EQ(b.Calls("DevClose"), 1u);

    // The caller-named producer goes away with its interfaces closed, then the system module
    // and the library.
    ASSERT_EQ(mgr->UnloadGenTLLibrary(b.path()), ZT_OK);
    EXPECT_EQ(b.Calls("IFClose"), kInterfaces);
    EXPECT_EQ(b.Calls("TLClose"), 1u);
    EXPECT_EQ(b.Calls("GCCloseLib"), 1u);
    EXPECT_EQ(lib.GetCtiIndexByCtiPath(b.path(), &index), ZT_E_INVALID_PARAM);
}

INSTANTIATE_TEST_SUITE_P(Builds, ProducerBuild, ::testing::ValuesIn(kCases), CaseName);
