/*
 * Checks the frame size computed for a pixel type code and three predicates that sort such codes
 * into classes. The size test runs a table of codes over one small frame, then goes to rounding,
 * empty frames and products near or beyond 64 bits. The predicates get codes they must accept
 * beside close neighbours they must refuse, so a test of the top bit or the depth bits alone would
 * not pass.
 */
#include <gtest/gtest.h>

#include "Modules/Base/Common.h"

using namespace nsTessaro;

TEST(GetPixelTypeFrameSize, FactorsPerFormat) {
    // The frame has 1000 pixels, so the expected size shows the bytes per pixel directly: 1500
    // means 1.5 and 12000 means 12. Codes without an entry of their own, such as 0xDEADBEEF and 0,
    // count as three bytes.
    struct {
        uint32_t type;
        uint64_t bytes;  // for 100 x 10
    } cases[] = {
        {0x01080001, 1000}, {0x0108000B, 1000}, {0x81080046, 1000},  {0x010C0006, 1500},
        {0x010C002D, 1500}, {0x810C0026, 1500}, {0x01100003, 2000},  {0x01100031, 2000},
        {0x02100032, 2000}, {0x8110000C, 2000}, {0x8110002E, 3000},  // no VK variant of these: the
                                                                     // default
        {0x012000BD, 4000}, {0x02200017, 4000}, {0x81203006, 4000},  {0x02300033, 6000},
        {0x023000B9, 6000}, {0x82300033, 6000}, {0x8230004B, 6000},  // VK RGB16 and BGR16: six
                                                                     // bytes like their plain forms
        {0x022800C2, 8000}, {0x82403004, 8000}, {0x026000C0, 12000}, {0x82603001, 12000},
        {0x02180014, 3000}, {0xDEADBEEF, 3000}, {0, 3000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPixelTypeFrameSize(c.type, 100, 10), c.bytes) << std::hex << c.type;

    // Three pixels at 1.5 bytes make 4.5, and the half byte is dropped.
    EXPECT_EQ(GetPixelTypeFrameSize(0x010C0004, 3, 1), 4u) << "1.5 rounds down";
    EXPECT_EQ(GetPixelTypeFrameSize(0x01080001, 0, 1000), 0u);
}

TEST(GetPixelTypeFrameSize, LargeFramesDoNotWrap) {
    // 65536 x 65536 x 8 bytes is 2^35: beyond 32 bits.
    EXPECT_EQ(GetPixelTypeFrameSize(0x02400051, 65536, 65536), 1ull << 35);
    EXPECT_EQ(GetPixelTypeFrameSize(0x01080001, 0xFFFFFFFFu, 0xFFFFFFFFu), 0xFFFFFFFE00000001ull)
        << "width x height alone uses all 64 bits";
    // The product of the sides still fits, but twelve bytes per pixel overflow it; a wrapped
    // result would look like a small, valid size.
    EXPECT_EQ(GetPixelTypeFrameSize(0x026000C0, 0xFFFFFFFFu, 0xFFFFFFFFu), UINT64_MAX)
        << "beyond 64 bits saturates";
}

TEST(PixelTypeClasses, VKColorAndMonoHighBit) {
    for (uint32_t t : {0x81080001u, 0x8108000Au, 0x810C002Du, 0x81100013u, 0x8210001Fu, 0x82180014u,
                       0x82180015u, 0x82300033u, 0x8230004Bu, 0x82400064u})
        EXPECT_TRUE(IsVKPixelType(t)) << std::hex << t;
    // Four of these codes have the highest bit set, so that bit alone does not make a VK type.
    for (uint32_t t : {0x01080001u, 0x8110002Eu, 0x81203005u, 0x82603001u, 0x82403002u, 0u})
        EXPECT_FALSE(IsVKPixelType(t)) << std::hex << t;

    for (uint32_t t : {0x01080008u, 0x01080046u, 0x010C0026u, 0x0110000Cu, 0x01100031u, 0x0210001Fu,
                       0x02100032u, 0x02200016u, 0x02200017u})
        EXPECT_TRUE(IsColorPixelType(t)) << std::hex << t;
    // 0x81080008 differs from the accepted 0x01080008 only in the highest bit.
    for (uint32_t t : {0x01080001u, 0x02180014u, 0x81080008u, 0x0108000Cu, 0x02300033u})
        EXPECT_FALSE(IsColorPixelType(t)) << std::hex << t;

    for (uint32_t t : {0x010C0004u, 0x010C0006u, 0x01100003u, 0x01100005u, 0x01100007u})
        EXPECT_TRUE(IsMonoHighBitPixelType(t)) << std::hex << t;
    // The refused 0x010C0005 lies between the accepted 0x010C0004 and 0x010C0006, so a range check
    // would not do.
    for (uint32_t t : {0x01080001u, 0x010C0005u, 0x01100004u, 0x810C0004u})
        EXPECT_FALSE(IsMonoHighBitPixelType(t)) << std::hex << t;
}
