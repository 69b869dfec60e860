// The GigE Vision description location text, as the camera's first URL register holds it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Modules/Device/GigEDevice.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;

namespace {

TEST(GigEDeviceUrl, LocationsAndTheirParts) {
    const struct {
        const char* pText;
        uint32_t nStatus;
        const char* pName;
        uint32_t nFileType;
        uint64_t nAddress;
        uint32_t nLength;
    } cases[] = {
        {"Local:CamDesc.zip;A0000;1F2E3", ZT_OK, "CamDesc.zip", 1, 0xA0000, 0x1F2E3},
        {"local:CamDesc.xml;1000;200", ZT_OK, "CamDesc.xml", 0, 0x1000, 0x200},
        {"Local:CamDesc.xml;0x1000;0X200", ZT_OK, "CamDesc.xml", 0, 0x1000, 0x200},
        {"Local:Cam.xml.zip;10;20", ZT_OK, "Cam.xml.zip", 1, 0x10, 0x20},  // both named: zipped
        {"Local:CamDesc.xml", ZT_OK, "CamDesc.xml", 0, 0, 0},              // numbers missing
        {"Local:CamDesc.xml;FFFFFFFF;10", ZT_OK, "CamDesc.xml", 0, 0xFFFFFFFF, 0x10},
        {"LOCAL:CamDesc.xml;1000;200", ZT_E_NO_RESOURCE, "", 0, 0, 0},
        {"File:CamDesc.xml;1000;200", ZT_E_NO_RESOURCE, "", 0, 0, 0},
        {"Local:CamDesc;1000;200", ZT_E_NO_RESOURCE, "", 0, 0, 0},
        {"a.xml Local:CamDesc;1000;200", ZT_E_NO_RESOURCE, "", 0, 0,
         0},  // extension before the prefix
        {"Local:CamDesc.xml;100000000;200", ZT_E_NO_RESOURCE, "", 0, 0, 0},  // address past 32 bits
        {"Local:CamDesc.xml;1000;1FFFFFFFF", ZT_E_NO_RESOURCE, "", 0, 0, 0},
        {"", ZT_E_NO_RESOURCE, "", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pText);
        XmlURLInfo info;
        ASSERT_EQ(CGigEDevice::ParseXmlURL(c.pText, &info), c.nStatus);
        if (c.nStatus != ZT_OK)
            continue;
        EXPECT_STREQ(info.chName, c.pName);
        EXPECT_EQ(info.nFileType, c.nFileType);
        EXPECT_EQ(info.nAddress, c.nAddress);
        EXPECT_EQ(info.nLength, c.nLength);
        EXPECT_EQ(info.nReserved, 0u);
    }
    XmlURLInfo info;
    EXPECT_EQ(CGigEDevice::ParseXmlURL(nullptr, &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(CGigEDevice::ParseXmlURL("Local:a.xml;1;2", nullptr), ZT_E_INVALID_PARAM);
}

TEST(GigEDeviceUrl, AMissingExtensionIsLoggedWithTheStatusAsASignedNumber) {
    tessaro_test::LogCapture log;
    XmlURLInfo info;
    EXPECT_EQ(CGigEDevice::ParseXmlURL("Local:CamDesc;1000;200", &info), ZT_E_NO_RESOURCE);
    EXPECT_TRUE(log.Contains(
        "Cannot find extention in URL, chURL[Local:CamDesc;1000;200], nRet[-2147483642]"));
}

// Names and texts are kept inside their buffers whatever the camera's register holds.
TEST(GigEDeviceUrl, LongNamesAndTextsWithoutAnEndStayInsideTheirBuffers) {
    XmlURLInfo info;
    const std::string strLongest =
        "Local:" + std::string(251, 'n') + ".xml;10;20";  // 255 characters
    ASSERT_EQ(CGigEDevice::ParseXmlURL(strLongest.c_str(), &info), ZT_OK);
    EXPECT_EQ(std::strlen(info.chName), 255u);
    const std::string strTooLong = "Local:" + std::string(252, 'n') + ".xml;10;20";
    EXPECT_EQ(CGigEDevice::ParseXmlURL(strTooLong.c_str(), &info), ZT_E_NO_RESOURCE);

    // 512 bytes of register without a zero: the extension beyond them is never seen.
    std::string strRegister = "Local:" + std::string(506, 'n');
    strRegister += ".xml;10;20";
    EXPECT_EQ(CGigEDevice::ParseXmlURL(strRegister.c_str(), &info), ZT_E_NO_RESOURCE);
}

}  // namespace

namespace {

// The debug URL register: 64 bytes that need not end in a zero, whose length must fit the
// description buffers (0x300000 bytes).
TEST(GigEDeviceUrl, DebugLocationStaysInItsSixtyFourBytes) {
    const struct {
        const char* pName;
        std::string strRaw;  // the register's bytes, zero-padded to 64
        uint32_t nStatus;
        uint32_t nLength;
    } cases[] = {
        {"zipped", "Local:DbgDesc.zip;8000000;3A2F0", ZT_OK, 0x3A2F0},
        {"largest", "Local:DbgDesc.xml;8000000;300000", ZT_OK, 0x300000},
        {"one byte over the buffer", "Local:DbgDesc.xml;8000000;300001", ZT_E_NO_RESOURCE, 0},
        {"no length", "Local:DbgDesc.xml;8000000", ZT_E_NO_RESOURCE, 0},
        {"no location", "File:DbgDesc.xml;8000000;100", ZT_E_NO_RESOURCE, 0},
        // All 64 bytes taken, the digits going on behind: only what lies inside counts.
        {"64 bytes, no terminator", "Local:" + std::string(43, 'D') + ".xml;8000;30000", ZT_OK,
         0x30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        std::string strMemory = c.strRaw;
        strMemory.resize(64, '\0');
        strMemory += "00000FFFFFFFF";  // what lies behind the register
        XmlURLInfo info;
        EXPECT_EQ(CGigEDevice::ParseDebugXmlURL(reinterpret_cast<const uint8_t*>(strMemory.data()),
                                                &info),
                  c.nStatus);
        if (c.nStatus == ZT_OK) {
            EXPECT_EQ(info.nLength, c.nLength);
        }
    }
}

}  // namespace
