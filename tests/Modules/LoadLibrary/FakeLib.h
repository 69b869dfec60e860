// Test side of the fake libraries: reaches a fake's inspection entries while the loader under
// test has it loaded, without keeping it loaded itself.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "FakeArgs.h"
#include "Modules/Base/Common.h"
#include "kit/LogCapture.h"
#include "log/ZtLog.h"

namespace tessaro_test {

// The directory the loaders take their libraries from (this program's, with a trailing '/').
inline std::string ModuleDir() {
    std::string dir;
    nsTessaro::GetModuleDirectory(dir);
    return dir;
}

class FakeLib {
  public:
    explicit FakeLib(const std::string& fileName) : m_path(ModuleDir() + fileName) {}

    const std::string& Path() const { return m_path; }

    // True while the library is mapped into the process.
    bool Loaded() const {
        void* h = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (h != nullptr)
            dlclose(h);
        return h != nullptr;
    }

    uint32_t CallCount(const char* name) const { return Call<uint32_t>("ZTTEST_CallCount", name); }
    std::string LastCall() const {
        char buf[128] = {};
        Call<uint32_t>("ZTTEST_LastCall", buf, static_cast<uint32_t>(sizeof(buf)));
        return buf;
    }
    std::vector<uint64_t> LastArgs() const {
        uint64_t args[16] = {};
        uint32_t n = Call<uint32_t>("ZTTEST_LastArgs", args, 16u);
        return std::vector<uint64_t>(args, args + (n < 16 ? n : 16));
    }
    std::string LastText() const {
        char buf[512] = {};
        Call<uint32_t>("ZTTEST_LastText", buf, static_cast<uint32_t>(sizeof(buf)));
        return buf;
    }
    void SetResult(int64_t result) const { Call<void>("ZTTEST_SetResult", result); }
    void Reset() const { Call<void>("ZTTEST_Reset"); }

    template <typename R, typename... A>
    R Call(const char* symbol, A... args) const {
        void* h = dlopen(m_path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (h == nullptr) {
            ADD_FAILURE() << m_path << " is not loaded";
            if constexpr (!std::is_void_v<R>)
                return R{};
            else
                return;
        }
        auto fn = reinterpret_cast<R (*)(A...)>(dlsym(h, symbol));
        if (fn == nullptr) {
            dlclose(h);
            ADD_FAILURE() << symbol << " missing in " << m_path;
            if constexpr (!std::is_void_v<R>)
                return R{};
            else
                return;
        }
        if constexpr (std::is_void_v<R>) {
            fn(args...);
            dlclose(h);
        } else {
            R r = fn(args...);
            dlclose(h);
            return r;
        }
    }

  private:
    std::string m_path;
};

// Calls a wrapper with distinct arguments and checks that the fake entry `name` received
// exactly them, in order, and that its result came back unchanged.
template <typename R, typename... A, size_t... I>
void ExpectForwardedImpl(const FakeLib& lib, const char* name, R (*wrapper)(A...),
                         std::index_sequence<I...>) {
    lib.Reset();
    lib.SetResult(0x5A5A);
    std::tuple<A...> args{fake_args::MakeArg<A>(I)...};
    R result = std::apply(wrapper, args);
    EXPECT_EQ(lib.LastCall(), name);
    std::vector<uint64_t> expected{fake_args::ToU64(std::get<I>(args))...};
    EXPECT_EQ(lib.LastArgs(), expected) << name << ": arguments changed on the way";
    if constexpr (std::is_same_v<R, bool>) {
        EXPECT_TRUE(result) << name;
    } else if constexpr (std::is_pointer_v<R>) {
        EXPECT_NE(result, nullptr) << name;
    } else {
        EXPECT_EQ(result, static_cast<R>(0x5A5A)) << name << ": result changed on the way";
    }
}

template <typename R, typename... A>
void ExpectForwarded(const FakeLib& lib, const char* name, R (*wrapper)(A...)) {
    ExpectForwardedImpl(lib, name, wrapper, std::index_sequence_for<A...>{});
}

// The unresolved answer of the wrapper convention, by result type.
template <typename R>
R UnresolvedAnswer() {
    if constexpr (std::is_same_v<R, bool>)
        return false;
    else if constexpr (std::is_pointer_v<R>)
        return nullptr;
    else
        return static_cast<R>(0x8000000Cu);
}

// Calls a wrapper whose entry is missing (arguments are never used) and checks its answer.
template <typename R, typename... A, size_t... I>
void ExpectUnresolvedImpl(const char* name, R (*wrapper)(A...), R expected,
                          std::index_sequence<I...>) {
    std::tuple<A...> args{fake_args::MakeArg<A>(I)...};
    EXPECT_EQ(std::apply(wrapper, args), expected) << name;
}

template <typename R, typename... A>
void ExpectUnresolved(const char* name, R (*wrapper)(A...)) {
    R expected = UnresolvedAnswer<R>();
    // A GigE library without its version entry reports version 0: older than any accepted one.
    if (std::string(name) == "ZT_GEV_GetSDKVersion")
        expected = 0;
    ExpectUnresolvedImpl(name, wrapper, expected, std::index_sequence_for<A...>{});
}

// Log lines can be checked only where the log writer delivers them to the test tap.
inline bool LogTapWorks() {
    LogCapture capture;
    ZT_LOG(nsTessaro::ZT_LOG_ERROR, "", "log tap probe");
    return capture.Contains("log tap probe");
}

#define ASSERT_LOG_TAP()                       \
    ASSERT_TRUE(::tessaro_test::LogTapWorks()) \
        << "the log writer does not deliver lines to the test tap"

}  // namespace tessaro_test
