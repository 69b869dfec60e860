// The GenTL description location text of a producer port: module memory or a file, the
// numbers and escapes in it, and texts that end at the producer's buffer without a terminator.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Modules/Device/GenTLDevice.h"

using namespace nsTessaro;

namespace {

TEST(GenTLDeviceUrl, KindsNumbersAndEscapes) {
    const std::string strLongName = "local:" + std::string(300, 'n') + ".xml;10;20";
    const struct {
        std::string strText;
        uint32_t nStatus;
        bool bFile;
        const char* pName;
        const char* pPath;
        uint32_t nFileType;
        uint64_t nAddress;
        uint32_t nLength;
    } cases[] = {
        {"local:Camera.zip;100000;40", ZT_OK, false, "Camera.zip", "", 1, 0x100000, 0x40},
        {"Local:Camera.xml;a0;1F?SchemaVersion=1.1.0", ZT_OK, false, "Camera.xml", "", 0, 0xA0,
         0x1F},
        // Bounded later, against the largest description: the text itself is well formed.
        {"local:Camera.zip;100000;FFFFFFFF", ZT_OK, false, "Camera.zip", "", 1, 0x100000,
         0xFFFFFFFF},
        {"local:Camera.zip;100000;100000000", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"local:Camera.zip;10G;20", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"local:Camera.zip;1234567890ABCDEF1234567890ABCDEF1;20", ZT_E_NO_RESOURCE, false, "", "",
         0, 0, 0},
        {"local:Camera.zip", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"local:Camera.zip;10", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"local:Camera;10;20", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"a.xml local:Camera;10;20", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {strLongName, ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"file:///opt/cam/Described%20Camera.xml", ZT_OK, true, "Described Camera.xml",
         "/opt/cam/Described Camera.xml", 0, 0, 0},
        {"File://localhost/opt/cam/c.zip?SchemaVersion=1.0.0", ZT_OK, true, "c.zip",
         "/opt/cam/c.zip", 1, 0, 0},
        {"file:/opt/cam/a%2.xml", ZT_OK, true, "a%2.xml", "/opt/cam/a%2.xml", 0, 0,
         0},  // no escape: kept
        {"file:/opt/cam/a%", ZT_E_NO_RESOURCE, true, "", "", 0, 0, 0},
        {"file:///opt/cam/a%00.xml", ZT_E_NO_RESOURCE, false, "", "", 0, 0,
         0},                                                            // escaped terminator
        {"file:camera.xml", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},  // relative
        {"file:///opt/cam/camera.txt", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"file:///opt/cam/", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"http://example.invalid/camera.xml", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
        {"", ZT_E_NO_RESOURCE, false, "", "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strText);
        GenTLXmlLocation location;
        ASSERT_EQ(CGenTLDevice::ParseXmlURL(c.strText.c_str(), c.strText.size() + 1, &location),
                  c.nStatus);
        if (c.nStatus != ZT_OK)
            continue;
        EXPECT_EQ(location.bFile, c.bFile);
        EXPECT_STREQ(location.stInfo.chName, c.pName);
        EXPECT_EQ(location.strPath, c.pPath);
        EXPECT_EQ(location.stInfo.nFileType, c.nFileType);
        EXPECT_EQ(location.stInfo.nAddress, c.nAddress);
        EXPECT_EQ(location.stInfo.nLength, c.nLength);
    }
}

// The producer's buffer bounds the text: nothing past it is read, a cut text is refused.
TEST(GenTLDeviceUrl, TextEndsAtTheBuffer) {
    GenTLXmlLocation location;
    const char chFull[] = "local:Camera.zip;100000;40";
    // Cut inside the numbers, at the name, and a buffer with no terminator at all.
    EXPECT_EQ(CGenTLDevice::ParseXmlURL(chFull, sizeof(chFull), &location), ZT_OK);
    EXPECT_EQ(CGenTLDevice::ParseXmlURL(chFull, 20, &location), ZT_E_NO_RESOURCE);
    EXPECT_EQ(CGenTLDevice::ParseXmlURL(chFull, 16, &location), ZT_E_NO_RESOURCE);
    auto pUnterminated = std::make_unique<char[]>(10);
    std::memcpy(pUnterminated.get(), "file:/a.xm", 10);
    EXPECT_EQ(CGenTLDevice::ParseXmlURL(pUnterminated.get(), 10, &location), ZT_E_NO_RESOURCE);
    EXPECT_EQ(CGenTLDevice::ParseXmlURL(nullptr, 10, &location), ZT_E_INVALID_PARAM);
    EXPECT_EQ(CGenTLDevice::ParseXmlURL(chFull, sizeof(chFull), nullptr), ZT_E_INVALID_PARAM);
}

}  // namespace
