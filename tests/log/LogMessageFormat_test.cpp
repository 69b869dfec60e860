// The message part of a line is formatted without vsnprintf for plain formats; it must print
// exactly what vsnprintf prints, cut included.
#include "log/LogMessageFormat.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

using namespace nsTessaro;

namespace {

// Formats the same arguments twice, with FormatLogMessage in Ours and with vsnprintf in Theirs,
// and requires equal strings at several buffer sizes. SAME_AS_PRINTF expands its arguments in both
// calls, so they are evaluated twice and must have no side effects. A size may not exceed 256, the
// length of the buffer in both helpers, and size 1 leaves room for the terminator alone.
std::string Ours(size_t size, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::string Ours(size_t size, const char* fmt, ...) {
    char buf[256];
    // The fill makes a missing terminator visible: without it buf[n] could be zero by chance.
    memset(buf, 'Q', sizeof(buf));
    va_list ap;
    va_start(ap, fmt);
    size_t n = FormatLogMessage(buf, size, fmt, ap);
    va_end(ap);
    EXPECT_LT(n, size);
    EXPECT_EQ(buf[n], '\0');
    return std::string(buf);  // up to the first zero, as the line takes it
}

std::string Theirs(size_t size, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
std::string Theirs(size_t size, const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return buf;
}

#define SAME_AS_PRINTF(size, ...) \
    EXPECT_EQ(Ours(size, __VA_ARGS__), Theirs(size, __VA_ARGS__)) << #__VA_ARGS__

TEST(LogMessageFormat, PlainConversionsPrintLikePrintf) {
    // The small sizes test the cut: at size 5 the text "0 -1 -2147483648 2147483647" must come out
    // as "0 -1", four characters and the zero.
    for (size_t size : {256u, 40u, 12u, 5u, 2u, 1u}) {
        SCOPED_TRACE(size);
        SAME_AS_PRINTF(size, "Open device failed! PrivilegeMode[%d], SwitchoverKey[%d], Ret[0x%x]",
                       1, 0, 0x80000003u);
        SAME_AS_PRINTF(size, "%d %d %d %i", 0, -1, INT_MIN, INT_MAX);
        SAME_AS_PRINTF(size, "%u %x %X", UINT_MAX, 0xABCDEFu, 0xABCDEFu);
        SAME_AS_PRINTF(size, "%ld %lu %lx", LONG_MIN, ULONG_MAX, 0x1234567890ul);
        SAME_AS_PRINTF(size, "%lld %llu %llX", LLONG_MIN, ULLONG_MAX, 0xFEDCBA9876543210ull);
        SAME_AS_PRINTF(size, "%zu %zx", static_cast<size_t>(123456789), static_cast<size_t>(0xfff));
        SAME_AS_PRINTF(size, "Property[%s], Ret[0x%x]%%", "Width", 0x80000106u);
        // volatile hides the null from the compiler, which could otherwise warn about a null
        // argument for %s.
        const char* volatile none = nullptr;
        SAME_AS_PRINTF(size, "%s|%c|%s", "", 'q', none);
        SAME_AS_PRINTF(size, "no conversion at all");
        SAME_AS_PRINTF(size, "%s", "");
        SAME_AS_PRINTF(size, "100%% done");
    }
}

TEST(LogMessageFormat, OtherFormatsGoToPrintfAndStillMatch) {
    EXPECT_FALSE(IsPlainLogFormat("cost time %fms"));
    EXPECT_FALSE(IsPlainLogFormat("[%04d]"));
    EXPECT_FALSE(IsPlainLogFormat("[%-5s]"));
    EXPECT_FALSE(IsPlainLogFormat("%p"));
    EXPECT_FALSE(IsPlainLogFormat("%hd"));
    EXPECT_FALSE(IsPlainLogFormat("%ls"));
    EXPECT_FALSE(IsPlainLogFormat("trailing %"));
    EXPECT_TRUE(IsPlainLogFormat("a %d %s %% %llu %zu"));
    // Size 7 cuts inside the second format: "[0007] [ab   ]" and the rest shrink to the six
    // characters "[0007]".
    for (size_t size : {256u, 7u, 1u}) {
        SAME_AS_PRINTF(size, "OpenDevice, cost time %fms", 12.5);
        SAME_AS_PRINTF(size, "[%04d] [%-5s] [%5.2f] [%#x]", 7, "ab", 3.14159, 255u);
        SAME_AS_PRINTF(size, "%.3s", "abcdef");
    }
}

TEST(LogMessageFormat, ZeroCharacterEndsTheText) {
    char buf[32];
    // The argument 0 puts a zero byte between a and b, so a string built from the buffer stops
    // after "a".
    std::string want = Theirs(sizeof(buf), "a%cb", 0);
    EXPECT_EQ(Ours(sizeof(buf), "a%cb", 0), want);
    EXPECT_EQ(want, "a");
}

}  // namespace
