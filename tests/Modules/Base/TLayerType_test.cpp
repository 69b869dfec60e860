/*
 * Checks how a device record yields its effective transport layer type, how types and short names
 * map to each other, and how a board or type code selects a producer library. Record supplies a
 * zeroed record, and the cases then set the type and the fields that matter to it. Codes without a
 * producer give an empty text, and unknown names give type 0. The text fields are also filled to
 * their full width, to show that reads stop there.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "Modules/Base/Common.h"

using namespace nsTessaro;

namespace {

// Zeroing leaves the origin fields at 0, which stands for a plain device, so a case that sets no
// origin gets its own type back.
ZT_TS_DEVICE_INFO Record(uint32_t nType) {
    ZT_TS_DEVICE_INFO info;
    memset(&info, 0, sizeof(info));
    info.nTLayerType = nType;
    return info;
}

}  // namespace

TEST(GetDeviceTLayerType, OriginFieldsGiveTheEffectiveType) {
    // For GigE, origin 1 turns the type into the virtual one and 2 into the frame grabber one; an
    // unknown origin such as 7 keeps the plain type. USB3 knows only origin 1, so 2 changes
    // nothing. Other types pass through as they are, even the unknown 0x12345.
    struct {
        uint32_t type;
        uint32_t gigeOrigin;
        uint32_t usbOrigin;
        uint32_t expected;
    } cases[] = {
        {ZT_TLAYER_GIGE, 0, 0, ZT_TLAYER_GIGE},     {ZT_TLAYER_GIGE, 1, 0, ZT_TLAYER_VIR_GIGE},
        {ZT_TLAYER_GIGE, 2, 0, ZT_TLAYER_FG_GIGE},  {ZT_TLAYER_GIGE, 7, 0, ZT_TLAYER_GIGE},
        {ZT_TLAYER_USB3, 0, 0, ZT_TLAYER_USB3},     {ZT_TLAYER_USB3, 0, 1, ZT_TLAYER_VIR_USB3},
        {ZT_TLAYER_USB3, 0, 2, ZT_TLAYER_USB3},     {ZT_TLAYER_CAML, 0, 0, ZT_TLAYER_CAML},
        {ZT_TLAYER_FG_CXP, 0, 0, ZT_TLAYER_FG_CXP}, {ZT_TLAYER_DEBUG, 0, 0, ZT_TLAYER_DEBUG},
        {ZT_TLAYER_VIR_FG, 0, 0, ZT_TLAYER_VIR_FG}, {0x12345, 0, 0, 0x12345},
    };
    for (const auto& c : cases) {
        ZT_TS_DEVICE_INFO info = Record(c.type);
        // The two origin fields live at different offsets of the transport part.
        if (c.type == ZT_TLAYER_GIGE)
            info.SpecialInfo.stGigEInfo.nOrigin = c.gigeOrigin;
        if (c.type == ZT_TLAYER_USB3)
            info.SpecialInfo.stUsb3VInfo.nOrigin = c.usbOrigin;
        EXPECT_EQ(GetDeviceTLayerType(&info), c.expected) << std::hex << c.type;
    }
    EXPECT_EQ(GetDeviceTLayerType(nullptr), 0u);
}

TEST(TLayerTypeNames, FromProducerNamesAndToRecordNames) {
    // Names match in full and by case: "xof" and "GEVX" give 0 beside the known "XoF" and "GEV".
    // The four VIRTL names share one type, so the type alone cannot be turned back into the name.
    struct {
        const char* name;
        uint32_t type;
    } fromName[] = {
        {"GEV", 64},        {"CL", 128},
        {"CXP", 256},       {"U3V", 4},
        {"XoF", 512},       {"VIRGEV", 16},
        {"VIRU3V", 32},     {"VIRTLCL", 2048},
        {"VIRTLGEV", 2048}, {"VIRTLCXP", 2048},
        {"VIRTLXoF", 2048}, {"xof", 0},
        {"GEVX", 0},        {"", 0},
    };
    for (const auto& c : fromName) {
        ZT_GENTL_DEV_INFO dev;
        memset(&dev, 0, sizeof(dev));
        strcpy(dev.chTLType, c.name);
        EXPECT_EQ(TLayerTypeFromName(&dev), c.type) << c.name;
    }
    ZT_GENTL_DEV_INFO full;
    // The comparison has to end at the field's width, as no zero byte ends it.
    memset(full.chTLType, 'G', sizeof(full.chTLType));  // no terminator in the field
    EXPECT_EQ(TLayerTypeFromName(&full), 0u);
    EXPECT_EQ(TLayerTypeFromName(nullptr), 0u);

    // The origin counts here too: GigE with origin 1 is named VIRGEV and with origin 2 GEV, while
    // a plain GigE record has no name.
    struct {
        uint32_t type;
        uint32_t gigeOrigin;
        const char* name;
    } toName[] = {
        {ZT_TLAYER_GIGE, 1, "VIRGEV"}, {ZT_TLAYER_GIGE, 2, "GEV"},
        {ZT_TLAYER_GIGE, 0, ""},       {ZT_TLAYER_VIR_USB3, 0, "VIRU3V"},
        {ZT_TLAYER_FG_CAML, 0, "CL"},  {ZT_TLAYER_FG_CXP, 0, "CXP"},
        {ZT_TLAYER_FG_XOF, 0, "XoF"},  {ZT_TLAYER_CAML, 0, ""},
    };
    for (const auto& c : toName) {
        ZT_TS_DEVICE_INFO info = Record(c.type);
        if (c.type == ZT_TLAYER_GIGE)
            info.SpecialInfo.stGigEInfo.nOrigin = c.gigeOrigin;
        // A type without a name must clear the old text instead of leaving it in place.
        std::string out = "stale";
        TLayerTypeToName(out, &info);
        EXPECT_EQ(out, c.name) << std::hex << c.type;
    }
    // A virtual frame grabber names its own transport, read within the field's width.
    ZT_TS_DEVICE_INFO vfg = Record(ZT_TLAYER_VIR_FG);
    strcpy(vfg.SpecialInfo.stFGInfo.chTLType, "VIRTLCXP");
    std::string out;
    TLayerTypeToName(out, &vfg);
    EXPECT_EQ(out, "VIRTLCXP");
    memset(vfg.SpecialInfo.stFGInfo.chTLType, 'Z', sizeof(vfg.SpecialInfo.stFGInfo.chTLType));
    // These bytes read as "AAAA", so a read that ran past the 64 characters would show them in the
    // result.
    vfg.SpecialInfo.stFGInfo.nReserved0 = 0x41414141;  // bytes right after the field
    TLayerTypeToName(out, &vfg);
    EXPECT_EQ(out, std::string(64, 'Z'));
}

TEST(Producers, FileNamesPathsAndTheInternalOnes) {
    // Board codes and type codes are separate number spaces: 16 selects the XoF library as a board
    // but the virtual one as a type, and 64 selects libZtWQProducer.so as a board but the GEV
    // library as a type. Passing one kind of code to the other function gives a wrong library
    // without an error.
    struct {
        uint32_t board;
        const char* name;
    } boards[] = {{1, "ZtFGProducerGEV.cti"},
                  {4, "ZtFGProducerCML.cti"},
                  {8, "ZtFGProducerCXP.cti"},
                  {16, "ZtFGProducerXoF.cti"},
                  {32, "libZtProducerVIR.so"},
                  {64, "libZtWQProducer.so"},
                  {2, ""},
                  {0, ""}};
    for (const auto& c : boards)
        EXPECT_EQ(GetFGProducerFileName(c.board), c.name) << c.board;

    struct {
        uint32_t type;
        const char* name;
    } types[] = {{16, "libZtProducerVIR.so"},
                 {32, "libZtProducerVIR.so"},
                 {2048, "libZtProducerVIR.so"},
                 {64, "ZtFGProducerGEV.cti"},
                 {128, "ZtFGProducerCML.cti"},
                 {256, "ZtFGProducerCXP.cti"},
                 {512, "ZtFGProducerXoF.cti"},
                 {1, ""},
                 {4, ""},
                 {1024, ""}};
    for (const auto& c : types)
        EXPECT_EQ(GetTLProducerFileName(c.type), c.name) << c.type;

    std::string dir;
    GetModuleDirectory(dir);
    ASSERT_FALSE(dir.empty());
    // The file name follows the directory text directly, so GetModuleDirectory has to end its
    // result with a slash.
    EXPECT_EQ(GetFGProducerFilePath(8), dir + "ZtFGProducerCXP.cti");
    EXPECT_EQ(GetTLProducerFilePath(32), dir + "libZtProducerVIR.so");
    // 3 is 1 and 2 combined, yet it selects nothing: codes are compared as whole values, not as
    // bit flags.
    EXPECT_EQ(GetFGProducerFilePath(3), "") << "no producer, no path";
    EXPECT_EQ(GetTLProducerFilePath(1), "");

    for (const char* name : {"libZtProducerVIR.so", "ZtFGProducerGEV.cti", "ZtFGProducerCML.cti",
                             "ZtFGProducerCXP.cti", "ZtFGProducerXoF.cti"})
        EXPECT_TRUE(IsInternalProducer(name)) << name;
    // The match is exact: other case, a trailing space or a leading path fails it.
    // libZtWQProducer.so does not count as internal, although board code 64 selects it.
    for (const char* name : {"libZtWQProducer.so", "ztfgproducergev.cti", "ZtFGProducerGEV.cti ",
                             "/opt/ZtFGProducerGEV.cti", "ZtProducerVIR.dll", ""})
        EXPECT_FALSE(IsInternalProducer(name)) << name;
    EXPECT_FALSE(IsInternalProducer(nullptr));
}
