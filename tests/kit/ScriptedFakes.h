// Test side of the fake transports and producers built beside a test program: keeps a fake
// loaded while a test scripts it (its scripted state survives the library's unloads), and
// builds the records the fakes report. Needs nothing of the core, so programs that reach the
// library only through its public header use it too.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <type_traits>

#include "Modules/Discovery/fakes/FakeScript.h"
#include "Modules/LoadLibrary/CamLEntries.h"
#include "Modules/LoadLibrary/GigEEntries.h"
#include "Modules/LoadLibrary/U3VEntries.h"

namespace tessaro_test {

// This program's directory with a trailing '/': the library and its fakes are there.
inline std::string ProgramDir() {
    char path[4096] = {};
    // readlink adds no terminator, so the string is built from the returned count; a failure (-1)
    // gives an empty string.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
    // "/opt/t/run" becomes "/opt/t/". Without any slash, npos + 1 wraps to 0 and the result is
    // empty.
    return s.substr(0, s.find_last_of('/') + 1);
}

// Holds one dlopen reference to a fake. The loader counts references per file, so as long as this
// object lives, another dlopen and dlclose of the same file reach the same loaded copy and its
// globals.
class ScriptedLib {
  public:
    explicit ScriptedLib(const std::string& fileName) : m_path(ProgramDir() + fileName) {
        m_hModule = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A failed load is recorded but does not stop the test: the object lives on with a null
        // handle, and each later Call reports a failure of its own.
        EXPECT_NE(m_hModule, nullptr) << m_path << ": " << dlerror();
    }
    ~ScriptedLib() {
        if (m_hModule != nullptr)
            dlclose(m_hModule);
    }
    ScriptedLib(const ScriptedLib&) = delete;
    ScriptedLib& operator=(const ScriptedLib&) = delete;

    const std::string& Path() const { return m_path; }
    // Looks the symbol up on every call. The function type is made up from R, which the caller
    // names, and the deduced argument types; nothing checks it against the real function, so
    // arguments must have exactly the types the fake declares.
    template <typename R, typename... A>
    R Call(const char* symbol, A... args) const {
        // The handle is tested first because dlsym with a null handle may search the whole program
        // instead of failing.
        auto fn = reinterpret_cast<R (*)(A...)>(m_hModule != nullptr ? dlsym(m_hModule, symbol)
                                                                     : nullptr);
        // After recording the failure a missing entry yields a value-initialised R, so Count
        // returns 0; a void call just returns.
        if (fn == nullptr) {
            ADD_FAILURE() << symbol << " missing in " << m_path;
            if constexpr (!std::is_void_v<R>)
                return R{};
            else
                return;
        }
        return fn(args...);
    }

  private:
    std::string m_path;
    void* m_hModule = nullptr;
};

// Starts from a zeroed record, and snprintf cuts texts that are too long but keeps them
// terminated. The model is derived from the ID: "cam1" gives "Model-cam1".
inline FakeProducerDevice MakeProducerDevice(const char* pID, const char* pTLType,
                                             const char* pSerial, const char* pVendor = "Vendor",
                                             uint32_t nIp = 0) {
    FakeProducerDevice d{};
    snprintf(d.chDeviceID, sizeof(d.chDeviceID), "%s", pID);
    snprintf(d.chTLType, sizeof(d.chTLType), "%s", pTLType);
    snprintf(d.chSerial, sizeof(d.chSerial), "%s", pSerial);
    snprintf(d.chVendor, sizeof(d.chVendor), "%s", pVendor);
    snprintf(d.chModel, sizeof(d.chModel), "Model-%s", pID);
    snprintf(d.chVersion, sizeof(d.chVersion), "V1");
    d.nIp = nIp;
    d.nDevTypeInfo = 0x77;
    return d;
}

// A producer: interfaces and cameras.
class FakeProducer : public ScriptedLib {
  public:
    using ScriptedLib::ScriptedLib;
    void Clear() const { Call<void>("ZTTEST_Clear"); }
    void AddInterface(const char* pID, const char* pTLType, const char* pDisplayName = "Board",
                      uint32_t nNetProtocol = 0, bool bFailDevices = false) const {
        FakeProducerInterface info{};
        snprintf(info.chInterfaceID, sizeof(info.chInterfaceID), "%s", pID);
        snprintf(info.chTLType, sizeof(info.chTLType), "%s", pTLType);
        snprintf(info.chDisplayName, sizeof(info.chDisplayName), "%s", pDisplayName);
        snprintf(info.chModel, sizeof(info.chModel), "Model-%s", pID);
        info.nNetProtocol = nNetProtocol;
        info.bFailDevices = bFailDevices ? 1 : 0;
        // The cast makes the deduced argument type a pointer to const, as AddDevice gets from its
        // const reference; a plain &info would deduce a pointer to non-const.
        Call<void>("ZTTEST_AddInterface", static_cast<const FakeProducerInterface*>(&info));
    }
    void AddDevice(const char* pInterfaceID, const FakeProducerDevice& device) const {
        Call<void>("ZTTEST_AddDevice", pInterfaceID, &device);
    }
    // An interface of its own with one camera "dev-<serial>" of model "Model-<serial>".
    void AddCamera(const char* pInterface, const char* pTLType, const char* pSerial,
                   const char* pVendor = "Vendor") const {
        // The interface is added before the camera that names it. Each call adds it again, so a
        // second camera on the same interface goes through AddDevice.
        AddInterface(pInterface, pTLType);
        FakeProducerDevice d =
            MakeProducerDevice(("dev-" + std::string(pSerial)).c_str(), pTLType, pSerial, pVendor);
        // Replaces the model the helper derived from the ID: for serial "A1" that was
        // "Model-dev-A1", and now it is "Model-A1".
        snprintf(d.chModel, sizeof(d.chModel), "Model-%s", pSerial);
        AddDevice(pInterface, d);
    }
    uint32_t Count(const char* pName) const { return Call<uint32_t>("ZTTEST_Count", pName); }
};

inline ZT_GEV_ENUM_DEVICE_INFO MakeGigE(const char* pSerial, uint32_t nIp,
                                        uint32_t nNetExport = 0x0A000001,
                                        const char* pVendor = "GigEVendor",
                                        const char* pUserName = "") {
    ZT_GEV_ENUM_DEVICE_INFO d{};
    // Whole fields: a 16-character serial number fills its field without terminator.
    memcpy(d.chSerialNumber, pSerial, strnlen(pSerial, sizeof(d.chSerialNumber)));
    // Shorter texts stay terminated because the record was zeroed; longer ones are cut at the
    // field's width.
    memcpy(d.chManufacturerName, pVendor, strnlen(pVendor, sizeof(d.chManufacturerName)));
    memcpy(d.chUserDefinedName, pUserName, strnlen(pUserName, sizeof(d.chUserDefinedName)));
    snprintf(d.chModelName, sizeof(d.chModelName), "GigE-%s", pSerial);
    d.nCurrentIp = nIp;
    d.nNetExport = nNetExport;
    d.nMajorVer = 2;
    d.nMinorVer = 1;
    d.nMacAddrHigh = 0x00AB;
    d.nMacAddrLow = 0x12345678;
    d.nDevTypeInfo = 0x42;
    d.nPassThrough = 0xFEED;
    return d;
}

// Unlike MakeGigE, every text here ends with a terminator, so a serial number as long as its field
// loses its last character.
inline ZT_U3V_LIB_DEVICE_INFO MakeU3V(const char* pSerial, const char* pVendor = "U3VVendor",
                                      const char* pUserName = "") {
    ZT_U3V_LIB_DEVICE_INFO d{};
    snprintf(d.chSerialNumber, sizeof(d.chSerialNumber), "%s", pSerial);
    snprintf(d.chManufacturerName, sizeof(d.chManufacturerName), "%s", pVendor);
    snprintf(d.chUserDefinedName, sizeof(d.chUserDefinedName), "%s", pUserName);
    snprintf(d.chModelName, sizeof(d.chModelName), "U3V-%s", pSerial);
    d.idVendor = 0x1234;
    d.nbcdUSB = 0x300;
    d.nDevTypeInfo = 0x99;
    d.nDeviceAddress = 7;
    return d;
}

// The port is derived from the serial number: "A1" gives port "ttyS-A1" and model "CamL-A1".
inline ZT_CAML_LIB_DEVICE_INFO MakeCamL(const char* pSerial, const char* pVendor = "CamLVendor") {
    ZT_CAML_LIB_DEVICE_INFO d{};
    snprintf(d.chPortID, sizeof(d.chPortID), "ttyS-%s", pSerial);
    snprintf(d.chSerialNumber, sizeof(d.chSerialNumber), "%s", pSerial);
    snprintf(d.chManufacturerName, sizeof(d.chManufacturerName), "%s", pVendor);
    snprintf(d.chModelName, sizeof(d.chModelName), "CamL-%s", pSerial);
    return d;
}

// Reads at most nWidth characters, so a field filled to its end without a terminator, as MakeGigE
// can produce, is not read past.
inline std::string Text(const char* pField, size_t nWidth) {
    return std::string(pField, strnlen(pField, nWidth));
}
// Takes the width from sizeof, so the argument must be the array member itself; a pointer would
// give the pointer's size. The full qualification lets it expand in any namespace.
#define FIELD(f) ::tessaro_test::Text((f), sizeof(f))

}  // namespace tessaro_test
