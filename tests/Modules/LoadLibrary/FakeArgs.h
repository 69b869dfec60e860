// Argument values that the forwarding tests pass and the fake libraries record: every argument
// becomes one 64-bit value by the same rule on both sides.
#pragma once

#include <stdint.h>
#include <string.h>

#include <type_traits>

namespace fake_args {

// Real texts for const char* arguments, since the fakes read them.
inline const char* const kTexts[] = {"arg0", "arg1", "arg2", "arg3", "arg4",
                                     "arg5", "arg6", "arg7", "arg8"};

template <typename T>
uint64_t ToU64(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        float f = static_cast<float>(value);
        uint32_t bits = 0;
        memcpy(&bits, &f, sizeof(bits));
        return bits;
    } else {
        return static_cast<uint64_t>(value);
    }
}

// The k-th argument (0-based) of a call under test: distinct, and non-zero so that a channel
// argument never selects the channel-0 fallback by accident.
template <typename T>
T MakeArg(unsigned k) {
    if constexpr (std::is_same_v<T, const char*>) {
        return kTexts[k];
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(0x10000u + 0x100u * (k + 1)));
    } else if constexpr (std::is_same_v<T, bool>) {
        return true;
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<T>(k + 1) + static_cast<T>(0.25);
    } else {
        return static_cast<T>(k + 1);
    }
}

}  // namespace fake_args
