// CZtXmlParse over a RAM port: the sample description, or a small description of the test's
// own nodes (registers from 0x1000 on).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "BasicComponent/Tools/XmlParse.h"
#include "Tessaro/ZtErrorCode.h"
#include "genapi/SampleMap.h"
#include "kit/LogCapture.h"
#include "kit/RamPort.h"

namespace tessaro_test {

// A description holding the given nodes and the port node "Device".
inline std::string Description(const std::string& nodes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<RegisterDescription ModelName=\"TS-Edge\" VendorName=\"Tessaro Test\" "
           "StandardNameSpace=\"None\""
           " SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\" "
           "MajorVersion=\"1\""
           " MinorVersion=\"0\" SubMinorVersion=\"0\" "
           "ProductGuid=\"{00000000-0000-0000-0000-000000000001}\""
           " VersionGuid=\"{00000000-0000-0000-0000-000000000002}\""
           " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n" +
           nodes + "\n<Port Name=\"Device\" NameSpace=\"Standard\"/>\n</RegisterDescription>\n";
}

// A 4-byte big-endian register node.
inline std::string IntReg(const std::string& name, unsigned address, const std::string& extra = "",
                          const char* access = "RW", const char* sign = "Unsigned") {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%x", address);
    return "<IntReg Name=\"" + name + "\">" + extra + "<Address>" + hex +
           "</Address><Length>4</Length><AccessMode>" + access +
           "</AccessMode><pPort>Device</pPort><Sign>" + sign +
           "</Sign><Endianess>BigEndian</Endianess></IntReg>\n";
}

class XmlParseTest : public ::testing::Test {
  protected:
    // The sample description over the RAM port, as the genapi tests set it up.
    void LoadSample() {
        port.AddRegion(0, 0x200);
        port.PokeBE32(0x100, 640);
        const uint8_t height[4] = {0xE0, 0x01, 0, 0};
        port.Poke(0x104, height, 4);
        port.PokeBE32(0x130, 0x01080001);
        const std::string text = ReadTestData("SampleCamera.xml");
        ASSERT_FALSE(text.empty());
        ASSERT_EQ(parse.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())),
                  ZT_OK);
        port.ClearLog();
    }
    void LoadNodes(const std::string& nodes) {
        port.AddRegion(0x1000, 0x1000);
        const std::string text = Description(nodes);
        ASSERT_EQ(parse.XML_LoadFromData(&port, text.data(), static_cast<uint32_t>(text.size())),
                  ZT_OK);
    }

    RamPort port;
    nsTessaro::CZtXmlParse parse{"TS-Sample(SN0001)"};
};

}  // namespace tessaro_test
