// Test side of the fake transports beside a copy of libTessaro.so, for programs that reach
// the library only through its public header: scripting by symbol, and the fakes' records.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "FakeScript.h"
#include "Modules/LoadLibrary/CamLEntries.h"
#include "Modules/LoadLibrary/GigEEntries.h"
#include "Modules/LoadLibrary/U3VEntries.h"

namespace tessaro_test {

// This program's directory with a trailing '/': the library and its fakes are there.
inline std::string ProgramDir() {
    // readlink writes no terminator, so the string is built from the length it returns. On failure
    // that length counts as 0, find_last_of gives npos, npos + 1 wraps to 0, and the result is an
    // empty string.
    char path[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
    return s.substr(0, s.find_last_of('/') + 1);
}

// Keeps a fake loaded (its scripted state survives the library's unloads) and calls into it.
class Fake {
public:
    // A failed load is recorded but does not end the test. m_h stays null, and each later Call
    // adds a failure of its own.
    explicit Fake(const std::string& file) : m_path(ProgramDir() + file) {
        // RTLD_LOCAL keeps the fake's symbols out of the global scope, so fakes that export the
        // same names do not get in each other's way. Call looks them up through this handle.
        m_h = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_h, nullptr) << m_path << ": " << dlerror();
    }
    ~Fake() {
        if (m_h != nullptr) dlclose(m_h);
    }
    // A copy would close the same handle a second time.
    Fake(const Fake&) = delete;
    Fake& operator=(const Fake&) = delete;

    // R is named by the caller and A is deduced from the arguments, and together they form the
    // function's type. Nothing checks that type against the real function, so arguments must be
    // passed in exactly the types it declares.
    template <typename R, typename... A>
    R Call(const char* symbol, A... args) const {
        auto fn = reinterpret_cast<R (*)(A...)>(m_h != nullptr ? dlsym(m_h, symbol) : nullptr);
        if (fn == nullptr) {
            ADD_FAILURE() << symbol << " missing in " << m_path;
            // The test goes on with a zero value, the failure being already on record.
            if constexpr (!std::is_void_v<R>) return R{};
            else return;
        }
        return fn(args...);
    }

private:
    std::string m_path;
    void* m_h = nullptr;
};

class FakeProducer : public Fake {
public:
    using Fake::Fake;
    void Clear() const { Call<void>("ZTTEST_Clear"); }
    // Registers the interface first, then the device under that interface's id. Serial "A1" gives
    // device "dev-A1" and model "Model-A1"; text too long for its field is cut.
    void AddCamera(const char* pInterface, const char* pTLType, const char* pSerial,
                   const char* pVendor = "Vendor") const {
        FakeProducerInterface itf{};
        snprintf(itf.chInterfaceID, sizeof(itf.chInterfaceID), "%s", pInterface);
        snprintf(itf.chTLType, sizeof(itf.chTLType), "%s", pTLType);
        snprintf(itf.chDisplayName, sizeof(itf.chDisplayName), "Board");
        // The cast makes Call deduce a pointer to const instead of a plain pointer.
        Call<void>("ZTTEST_AddInterface", static_cast<const FakeProducerInterface*>(&itf));
        FakeProducerDevice d{};
        snprintf(d.chDeviceID, sizeof(d.chDeviceID), "dev-%s", pSerial);
        snprintf(d.chTLType, sizeof(d.chTLType), "%s", pTLType);
        snprintf(d.chSerial, sizeof(d.chSerial), "%s", pSerial);
        snprintf(d.chVendor, sizeof(d.chVendor), "%s", pVendor);
        snprintf(d.chModel, sizeof(d.chModel), "Model-%s", pSerial);
        Call<void>("ZTTEST_AddDevice", pInterface, static_cast<const FakeProducerDevice*>(&d));
    }
};

inline ZT_GEV_ENUM_DEVICE_INFO GigECamera(const char* pSerial, uint32_t nIp, const char* pVendor = "GigEVendor") {
    ZT_GEV_ENUM_DEVICE_INFO d{};
    // Copied without a terminator, so a serial number can fill the whole field, where snprintf
    // would drop its last character. Shorter ones are followed by the zeros of d{}.
    memcpy(d.chSerialNumber, pSerial, strnlen(pSerial, sizeof(d.chSerialNumber)));
    memcpy(d.chManufacturerName, pVendor, strnlen(pVendor, sizeof(d.chManufacturerName)));
    snprintf(d.chModelName, sizeof(d.chModelName), "GigE-%s", pSerial);
    d.nCurrentIp = nIp;
    d.nNetExport = 0x0A000001;
    return d;
}

inline ZT_U3V_LIB_DEVICE_INFO U3VCamera(const char* pSerial, const char* pVendor = "U3VVendor") {
    ZT_U3V_LIB_DEVICE_INFO d{};
    snprintf(d.chSerialNumber, sizeof(d.chSerialNumber), "%s", pSerial);
    snprintf(d.chManufacturerName, sizeof(d.chManufacturerName), "%s", pVendor);
    snprintf(d.chModelName, sizeof(d.chModelName), "U3V-%s", pSerial);
    // The same for every camera made here, so cameras differ by serial number and model.
    d.nDeviceAddress = 7;
    return d;
}

inline ZT_CAML_LIB_DEVICE_INFO CamLCamera(const char* pSerial, const char* pVendor = "CamLVendor") {
    ZT_CAML_LIB_DEVICE_INFO d{};
    // The port comes from the serial number, so cameras with different short serial numbers sit on
    // different ports.
    snprintf(d.chPortID, sizeof(d.chPortID), "ttyS-%s", pSerial);
    snprintf(d.chSerialNumber, sizeof(d.chSerialNumber), "%s", pSerial);
    snprintf(d.chManufacturerName, sizeof(d.chManufacturerName), "%s", pVendor);
    snprintf(d.chModelName, sizeof(d.chModelName), "CamL-%s", pSerial);
    return d;
}

}  // namespace tessaro_test
