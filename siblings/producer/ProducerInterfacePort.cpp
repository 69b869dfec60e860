// The interface module's GenICam description and the registers its port serves.
#include "ProducerModel.h"

#include <chrono>
#include <sstream>

namespace ztprod {

namespace {

// Serves an interface's GenICam XML and its registers, whose values live in InterfaceEntry. Build
// writes the XML once; ReadInterfacePort answers from that text at kXmlAddress and above, and
// otherwise from RegisterAt, which lays out one register as bytes. WriteInterfacePort stores whole
// words and uses RegisterAt only to tell a refused register from an unmapped address. The XML and
// the register code must agree on addresses, lengths and byte order. An event's place in this
// table is also its selector value, notification index and bit number.
const char* const kEventNames[ifreg::kEventCount] = {"DeviceArrival", "DeviceRemoval",
                                                     "InterfaceTest"};

// Writes one integer register node. The extra text must be complete XML lines, as it goes in
// unchanged ahead of the address.
void IntReg(std::ostringstream& o, const char* name, uint64_t address, int length,
            const char* access, const char* extra = "") {
    // std::hex stays in force on the stream until std::dec, so leaving that out would print later
    // numbers in hex as well.
    o << "    <IntReg Name=\"" << name << "\">\n"
      << extra << "      <Address>0x" << std::hex << address << std::dec
      << "</Address>\n      <Length>" << length << "</Length>\n      <AccessMode>" << access
      << "</AccessMode>\n      <pPort>Device</pPort>\n      <Cachable>NoCache</Cachable>\n"
         "      <Sign>Unsigned</Sign>\n      <Endianess>BigEndian</Endianess>\n    </IntReg>\n";
}

// The length of 32 matches what RegisterAt reports for text registers: up to 31 characters and a
// zero.
void StringReg(std::ostringstream& o, const char* name, uint64_t address) {
    o << "    <StringReg Name=\"" << name << "\">\n      <Address>0x" << std::hex << address
      << std::dec
      << "</Address>\n      <Length>32</Length>\n      <AccessMode>RO</AccessMode>\n"
         "      <pPort>Device</pPort>\n    </StringReg>\n";
}

std::string Build() {
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription ModelName=\"SimInterface\" VendorName=\"Tessaro\" "
         "ToolTip=\"Simulated interface\"\n"
         "  StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" "
         "SchemaSubMinorVersion=\"0\"\n"
         "  MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\"\n"
         "  ProductGuid=\"2B7C41E0-6D3A-4F15-8E29-5A0B1C2D3E61\" "
         "VersionGuid=\"9F4A2C71-0B3D-4E5F-A617-2C3D4E5F6A72\"\n"
         "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\"\n"
         "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
         "  xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 "
         "http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n"
         "  <Category Name=\"Root\" NameSpace=\"Standard\">\n"
         "    <pFeature>InterfaceInformation</pFeature>\n    <pFeature>EventControl</pFeature>\n"
         "  </Category>\n"
         "  <Category Name=\"InterfaceInformation\" NameSpace=\"Standard\">\n"
         "    <pFeature>DeviceUptime</pFeature>\n    <pFeature>DeviceFirmwareVersion</pFeature>\n"
         "    <pFeature>FirmwareVersionType</pFeature>\n    "
         "<pFeature>InterfaceUserValue</pFeature>\n"
         "  </Category>\n"
         "  <Category Name=\"EventControl\" NameSpace=\"Standard\">\n"
         "    <pFeature>EventSelector</pFeature>\n    <pFeature>EventNotification</pFeature>\n"
         "  </Category>\n"
         "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n"
         "  <Group Comment=\"InterfaceInformation\">\n";
    IntReg(o, "DeviceUptime", ifreg::kUptime, 8, "RO");
    StringReg(o, "DeviceFirmwareVersion", ifreg::kFirmwareVersion);
    StringReg(o, "FirmwareVersionType", ifreg::kFirmwareType);
    IntReg(o, "InterfaceUserValue", ifreg::kUserValue, 4, "RW",
           "      <Streamable>Yes</Streamable>\n");  // saved by a feature save
    o << "  </Group>\n  <Group Comment=\"EventControl\">\n"
         "    <Enumeration Name=\"EventSelector\" NameSpace=\"Standard\">\n";
    // The values are the table indexes, the same ones WriteInterfacePort accepts for the selector.
    for (uint32_t i = 0; i < ifreg::kEventCount; ++i)
        o << "      <EnumEntry Name=\"" << kEventNames[i] << "\">\n        <Value>" << i
          << "</Value>\n      </EnumEntry>\n";
    o << "      <pValue>EventSelectorReg</pValue>\n    </Enumeration>\n";
    IntReg(o, "EventSelectorReg", ifreg::kEventSelector, 4, "RW");
    o << "    <Enumeration Name=\"EventNotification\" NameSpace=\"Standard\">\n"
         "      <EnumEntry Name=\"Off\">\n        <Value>0</Value>\n      </EnumEntry>\n"
         "      <EnumEntry Name=\"On\">\n        <Value>1</Value>\n      </EnumEntry>\n"
         "      <pValue>EventNotificationReg</pValue>\n    </Enumeration>\n";
    // The index entry adds 4 times the selector to the address, so selector 2 reaches
    // kEventNotification + 8. RegisterAt and WriteInterfacePort divide by 4 to get back to the
    // index.
    IntReg(o, "EventNotificationReg", ifreg::kEventNotification, 4, "RW",
           "      <pIndex Offset=\"4\">EventSelectorReg</pIndex>\n");
    // Event IDs are written in hex without a prefix: 1001 for the first event, 1002 for the
    // second.
    for (uint32_t i = 0; i < ifreg::kEventCount; ++i)
        o << "    <Port Name=\"Event" << kEventNames[i] << "Port\">\n      <EventID>" << std::hex
          << (0x1001 + i) << std::dec << "</EventID>\n    </Port>\n";
    // Event switches as bits of one register, most significant bit first.
    o << "    <Group Comment=\"EventNotification RegAddr\">\n"
         "      <StructReg Comment=\"EventNotificationBits\">\n"
         "        <Address>0x"
      << std::hex << ifreg::kEventControl << std::dec
      << "</Address>\n"
         "        <Length>4</Length>\n        <AccessMode>RW</AccessMode>\n        "
         "<pPort>Device</pPort>\n"
         "        <Cachable>NoCache</Cachable>\n        <Endianess>BigEndian</Endianess>\n";
    // Bit 0 is the top bit of the big-endian word, so event 1 is mask 0x40000000.
    for (uint32_t i = 0; i < ifreg::kEventCount; ++i)
        o << "        <StructEntry Name=\"" << kEventNames[i] << "\">\n          <Bit>" << i
          << "</Bit>\n        </StructEntry>\n";
    o << "      </StructReg>\n    </Group>\n  </Group>\n</RegisterDescription>\n";
    return o.str();
}

// Writes the low n bytes of the value, highest first: 0x1234 with n = 4 gives 00 00 12 34. n must
// be 1 to 8, or the shift leaves the 64-bit range.
void PutBE(uint8_t* p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

uint64_t GetBE(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The register holding [address, address + size), as its base, length and value bytes.
bool RegisterAt(InterfaceEntry& ifc, uint64_t address, uint64_t* base, int* length,
                uint8_t (&bytes)[32]) {
    // Zeros pad short texts and end them.
    std::memset(bytes, 0, sizeof bytes);
    auto text = [&](uint64_t b, const std::string& s) {
        *base = b;
        *length = 32;
        // At most 31 bytes are copied, so the last byte stays zero even for a longer text.
        std::memcpy(bytes, s.data(), std::min<size_t>(s.size(), 31));
    };
    if (address >= ifreg::kUptime && address < ifreg::kUptime + 8) {
        *base = ifreg::kUptime;
        *length = 8;
        // The uptime is computed anew for each read, so two 4-byte reads of its halves come from
        // different moments.
        const uint64_t ms =
            static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - ifc.created)
                                      .count());
        PutBE(bytes, ms, 8);
        return true;
    }
    if (address >= ifreg::kFirmwareVersion && address < ifreg::kFirmwareVersion + 32) {
        text(ifreg::kFirmwareVersion, ifc.firmwareVersion);
        return true;
    }
    if (address >= ifreg::kFirmwareType && address < ifreg::kFirmwareType + 32) {
        text(ifreg::kFirmwareType, ifc.firmwareType);
        return true;
    }
    auto word = [&](uint64_t b, uint32_t v) {
        *base = b;
        *length = 4;
        PutBE(bytes, v, 4);
    };
    if (address >= ifreg::kEventControl && address < ifreg::kEventControl + 4) {
        word(ifreg::kEventControl, ifc.eventControl);
        return true;
    }
    if (address >= ifreg::kEventSelector && address < ifreg::kEventSelector + 4) {
        word(ifreg::kEventSelector, ifc.eventSelector);
        return true;
    }
    if (address >= ifreg::kEventNotification &&
        address < ifreg::kEventNotification + 4 * ifreg::kEventCount) {
        // Any byte inside a word leads to that word: offset 6 gives index 1 and base offset 4,
        // which leaves byte 2 for the caller.
        const uint64_t i = (address - ifreg::kEventNotification) / 4;
        word(ifreg::kEventNotification + 4 * i, ifc.eventNotification[i]);
        return true;
    }
    if (address >= ifreg::kUserValue && address < ifreg::kUserValue + 4) {
        word(ifreg::kUserValue, ifc.userValue);
        return true;
    }
    // Base and length are left unset for an unmapped address, so callers must test the result
    // first.
    return false;
}

}  // namespace

const std::string& InterfaceXml() {
    // Built on first use and kept, so references to the text stay valid between reads.
    static const std::string s_xml = Build();
    return s_xml;
}

GC_ERROR ReadInterfacePort(InterfaceEntry& ifc, uint64_t address, void* buffer, size_t size) {
    const std::string& xml = InterfaceXml();
    // The XML range has no upper end and is tested first, so a register placed above kXmlAddress
    // could not be read.
    if (address >= ifreg::kXmlAddress) {
        const uint64_t off = address - ifreg::kXmlAddress;
        // The first test keeps the subtraction from wrapping, and subtracting avoids an overflow
        // in off + size. With 1000 bytes of text, offset 990 allows 10 bytes but not 11.
        if (off > xml.size() || size > xml.size() - off)
            return GC_ERR_INVALID_ADDRESS;
        std::memcpy(buffer, xml.data() + off, size);
        return GC_ERR_SUCCESS;
    }
    uint64_t base = 0;
    int length = 0;
    uint8_t bytes[32];
    if (!RegisterAt(ifc, address, &base, &length, bytes))
        return GC_ERR_INVALID_ADDRESS;
    // A read may start inside a register but not run past its end: from byte 4 of the 8-byte
    // uptime, 4 bytes are allowed and 5 are not.
    if (size > static_cast<uint64_t>(length) - (address - base))
        return GC_ERR_INVALID_ADDRESS;
    std::memcpy(buffer, bytes + (address - base), size);
    return GC_ERR_SUCCESS;
}

GC_ERROR WriteInterfacePort(InterfaceEntry& ifc, uint64_t address, const void* buffer,
                            size_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    // Writable registers are whole 4-byte words.
    if (size != 4) {
        uint64_t base = 0;
        int length = 0;
        uint8_t bytes[32];
        // A mapped address answers access denied, an unmapped one invalid address; the bytes
        // filled in are not used.
        return RegisterAt(ifc, address, &base, &length, bytes) || address >= ifreg::kXmlAddress
                   ? GC_ERR_ACCESS_DENIED
                   : GC_ERR_INVALID_ADDRESS;
    }
    // The word arrives big-endian, as the XML declares: 00 00 00 02 is 2.
    const uint32_t v = static_cast<uint32_t>(GetBE(p, 4));
    if (address == ifreg::kEventControl) {
        ifc.eventControl = v;
    } else if (address == ifreg::kEventSelector) {
        // A larger selector would point the indexed notification register past the last event.
        if (v >= ifreg::kEventCount)
            return GC_ERR_INVALID_VALUE;
        ifc.eventSelector = v;
    } else if (address >= ifreg::kEventNotification &&
               address < ifreg::kEventNotification + 4 * ifreg::kEventCount && (address & 3) == 0) {
        if (v > 1)
            return GC_ERR_INVALID_VALUE;
        // Only word-aligned addresses get here; offset 8 sets entry 2.
        ifc.eventNotification[(address - ifreg::kEventNotification) / 4] = v;
    } else if (address == ifreg::kUserValue) {
        ifc.userValue = v;
    } else {
        uint64_t base = 0;
        int length = 0;
        uint8_t bytes[32];
        // Read-only registers and addresses inside a word, such as kUserValue + 2, end here as
        // access denied.
        return RegisterAt(ifc, address, &base, &length, bytes) || address >= ifreg::kXmlAddress
                   ? GC_ERR_ACCESS_DENIED
                   : GC_ERR_INVALID_ADDRESS;
    }
    return GC_ERR_SUCCESS;
}

}  // namespace ztprod
