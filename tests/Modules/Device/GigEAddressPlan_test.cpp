// Dotted IPv4 texts and the free addresses of an adapter's subnet.
#include <gtest/gtest.h>

#include "Modules/Device/GigEAddressPlan.h"
#include "Tessaro/ZtErrorCode.h"

using nsTessaro::CSubnetAddressPlan;
using nsTessaro::IsValidIPv4String;

namespace {

// Puts the first octet in the top byte: Ip(192, 168, 1, 10) is 0xC0A8010A. Neighbouring addresses
// then differ by 1, and a carry moves into the next octet.
constexpr uint32_t Ip(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a << 24 | b << 16 | c << 8 | d;
}

// A valid text is exactly four decimal numbers from 0 to 255 joined by single dots. Leading zeros,
// signs, blanks and a trailing newline are refused, while a lone "0" is fine.
TEST(GigEAddressPlan, DottedTexts) {
    const struct {
        const char* pText;
        bool bValid;
    } kCases[] = {
        {"192.168.1.10", true},    {"0.0.0.0", true},
        {"255.255.255.255", true}, {"192.168.01.10", false},
        {"192.168.1", false},      {"1.2.3.4.5", false},
        {"256.1.1.1", false},      {"1.2.3.4 ", false},
        {"1..2.3.4", false},       {"1.2.3.", false},
        {".1.2.3", false},         {"a.b.c.d", false},
        {"1.2.3.-4", false},       {"1.2.3.4444", false},
        {"1234.1.1.1", false},     {"", false},
        {"1.2.3.4\n", false},      {"01.2.3.4", false},
        {"10.0.0.1", true},        {"1.2.3.4000000", false},
    };
    for (const auto& c : kCases) {
        // The brackets in the message make a trailing blank or newline in the failing text
        // visible.
        EXPECT_EQ(IsValidIPv4String(c.pText), c.bValid ? ZT_OK : ZT_E_INVALID_PARAM)
            << "[" << c.pText << "]";
    }
    EXPECT_EQ(IsValidIPv4String(nullptr), ZT_E_INVALID_PARAM);
}

// The old plan ran the last octet to 255 and handed out the adapter's own address.
TEST(GigEAddressPlan, NeverNetworkBroadcastAdapterOrTakenAddresses) {
    // The search starts just after the adapter at .253. Once .254 is taken it passes .255
    // (broadcast) and .0 (network) and lands on .1.
    CSubnetAddressPlan plan(Ip(192, 168, 1, 253), Ip(255, 255, 255, 0));
    EXPECT_EQ(plan.Next(), Ip(192, 168, 1, 254));
    plan.MarkUsed(Ip(192, 168, 1, 254));
    EXPECT_EQ(plan.Next(), Ip(192, 168, 1, 1))
        << "past the broadcast address it wraps, skipping the network's";
    plan.MarkUsed(Ip(192, 168, 1, 1));
    plan.MarkUsed(Ip(192, 168, 1, 2));
    EXPECT_EQ(plan.Next(), Ip(192, 168, 1, 3));
    EXPECT_EQ(plan.Next(), Ip(192, 168, 1, 3)) << "an address stays free until it is taken";
    EXPECT_FALSE(plan.IsFree(Ip(192, 168, 1, 0)));
    EXPECT_FALSE(plan.IsFree(Ip(192, 168, 1, 255)));
    EXPECT_FALSE(plan.IsFree(Ip(192, 168, 1, 253)));
    EXPECT_FALSE(plan.IsFree(Ip(192, 168, 2, 7))) << "another subnet";
}

TEST(GigEAddressPlan, TheMaskBoundsTheSubnet) {
    const struct {
        uint32_t nAdapter;
        uint32_t nMask;
        uint32_t nFirst;
    } kCases[] = {
        {Ip(10, 0, 0, 5), Ip(255, 255, 0, 0), Ip(10, 0, 0, 6)},
        {Ip(10, 0, 0, 255), Ip(255, 255, 0, 0), Ip(10, 0, 1, 0)},    // in a /16 x.x.x.0 is a host
        {Ip(10, 0, 3, 6), Ip(255, 255, 255, 248), Ip(10, 0, 3, 1)},  // .7 is the broadcast
        {Ip(10, 0, 3, 5), 0, Ip(10, 0, 3, 6)},                       // no mask: /24
        {Ip(10, 0, 3, 5), Ip(255, 0, 255, 0), Ip(10, 0, 3, 6)},      // not a mask: /24
    };
    for (const auto& c : kCases) {
        CSubnetAddressPlan plan(c.nAdapter, c.nMask);
        EXPECT_EQ(plan.Next(), c.nFirst) << std::hex << c.nAdapter << " " << c.nMask;
    }
}

TEST(GigEAddressPlan, AFullSubnetHasNone) {
    CSubnetAddressPlan plan(Ip(10, 0, 3, 1), Ip(255, 255, 255, 252));
    EXPECT_EQ(plan.Next(), Ip(10, 0, 3, 2));
    plan.MarkUsed(Ip(10, 0, 3, 2));
    EXPECT_EQ(plan.Next(), 0u);
}

}  // namespace
