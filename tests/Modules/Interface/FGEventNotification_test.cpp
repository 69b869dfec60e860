// The frame grabber's event switch against descriptions of both register layouts, over a
// register port in memory: which register and bits each switch writes, which layout wins,
// which entries are ignored, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "Modules/Device/DeviceDefaults.h"
#include "Modules/GenICam/TransportLayer.h"
#include "Modules/Interface/FGEventNotification.h"
#include "Tessaro/ZtErrorCode.h"

using namespace nsTessaro;

namespace {

// 32-bit registers in memory, big-endian as the card keeps them.
class WordPort : public CTransportLayer {
  public:
    // Counts before checking the length, so refused reads are included in nReads.
    uint32_t ReadMem(void* pBuffer, int64_t nAddress, int64_t nLength) override {
        ++nReads;
        if (nLength != 4)
            return ZT_E_INVALID_PARAM;
        // Indexing the map creates a missing register as 0. A fresh register therefore reads 0,
        // and an empty map proves that no register was even read.
        const uint32_t v = words[nAddress];
        // The highest byte goes first: 0x8F0F0F0F becomes 8F 0F 0F 0F. WriteMem reverses this.
        const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                                  static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
        std::memcpy(pBuffer, bytes, 4);
        return ZT_OK;
    }
    uint32_t WriteMem(const void* pBuffer, int64_t nAddress, int64_t nLength) override {
        if (nLength != 4)
            return ZT_E_INVALID_PARAM;
        // Returned before the word is stored, so a failed write leaves the register as it was.
        if (nFailWrites != 0)
            return nFailWrites;
        const uint8_t* b = static_cast<const uint8_t*>(pBuffer);
        // Each byte is widened to 32 unsigned bits first; shifting a promoted signed int by 24
        // could run into the sign bit.
        words[nAddress] =
            (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
        return ZT_OK;
    }
    std::map<int64_t, uint32_t> words;
    int nReads = 0;
    uint32_t nFailWrites = 0;
};

// The owner the switch reads its description and port from.
class FakeInterface : public CDeviceBaseDefaults<CDeviceBase> {
  public:
    CTransportLayer* GetPort() override { return &port; }
    uint32_t GetGenICamXML(uint8_t* pBuffer, uint32_t nSize, uint32_t* pLength,
                           bool /*bLengthOnly*/) override {
        // Counts size queries as well as copies, so one complete fetch adds 2.
        ++nXmlCalls;
        *pLength = static_cast<uint32_t>(xml.size());
        // The length is set before the refusal, which lets a caller ask with a null buffer,
        // allocate, and call again.
        if (pBuffer == nullptr || nSize < xml.size())
            return ZT_E_BUFFER_TOO_SMALL;
        std::memcpy(pBuffer, xml.data(), xml.size());
        return ZT_OK;
    }
    int32_t OnDestroy() override { return 0; }
    CDeviceState& State() override { return state; }

    CDeviceState state;
    WordPort port;
    std::string xml;
    int nXmlCalls = 0;
};

// The bit layout: each entry is one bit of the register named above it, counted from the most
// significant end. Bit 0 is 0x80000000, bit 2 is 0x20000000 and bit 31 is 0x00000001. The unusable
// entries sit beside good ones, so they must be dropped without losing their neighbours.
const char* const kV2 =
    "  <Group Comment=\"EventControl\">\n"
    "    <Group Comment=\"EventNotification RegAddr\">\n"
    "      <StructReg><Address>0x1100</Address>\n"
    "        <StructEntry Name=\"First\"><Bit>0</Bit></StructEntry>\n"
    "        <StructEntry Name=\"Second\"><Bit>2</Bit></StructEntry>\n"
    "        <StructEntry Name=\"TooHigh\"><Bit>32</Bit></StructEntry>\n"
    "        <StructEntry Name=\"Negative\"><Bit>-1</Bit></StructEntry>\n"
    "      </StructReg>\n"
    "      <StructReg><Address>4356</Address>\n"  // 0x1104, decimal
    "        <StructEntry Name=\"Last\"><Bit>31</Bit></StructEntry>\n"
    "      </StructReg>\n"
    "      <StructReg><Address>0</Address>\n"
    "        <StructEntry Name=\"NoAddress\"><Bit>1</Bit></StructEntry>\n"
    "      </StructReg>\n"
    "    </Group>\n"
    "  </Group>\n";

// The word layout: one register per event, at the base plus four times the selector value. First
// is at 0x2000 and Third, with 3, at 0x200C. First exists in both layouts, Third only in this one,
// which makes Third the name that tells them apart.
const char* const kV1 =
    "  <Group Comment=\"RegAddr\"><Group Comment=\"Inq RegAddr\">\n"
    "    <Integer Name=\"EventNotification_RegAddr\"><Value>0x2000</Value></Integer>\n"
    "  </Group></Group>\n"
    "  <Group Comment=\"EventControl\">\n"
    "    <Enumeration Name=\"EventSelector\">\n"
    "      <EnumEntry Name=\"First\"><Value>0</Value></EnumEntry>\n"
    "      <EnumEntry Name=\"Third\"><Value>3</Value></EnumEntry>\n"
    "      <EnumEntry Name=\"Unused\"><Value>-1</Value></EnumEntry>\n"
    "    </Enumeration>\n"
    "  </Group>\n";

std::string Description(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<RegisterDescription>\n" + body + "</RegisterDescription>\n";
}

struct Fixture {
    // The switch receives the owner's address while being constructed. The description is filled
    // in before Init and before any event is switched.
    explicit Fixture(const std::string& body) : notification(&owner) {
        owner.xml = Description(body);
        notification.Init("IF0");
    }
    // Must stay above notification: members are built in this order and destroyed in reverse, so
    // the owner outlives the switch that points to it.
    FakeInterface owner;
    CFGEventNotification notification;
};

TEST(FGEventNotification, BitLayoutSwitchesOneBitAndKeepsTheOthers) {
    Fixture f(kV2);
    // A mixed pattern with the tested bits clear, so that a write disturbing any neighbouring bit
    // is visible.
    f.owner.port.words[0x1100] = 0x0F0F0F0Fu;
    struct Step {
        const char* pName;
        bool bOn;
        int64_t nAddress;
        uint32_t nAfter;
    };
    // The steps build on each other. From 0x0F0F0F0F, bit 0 adds 0x80000000 to give 0x8F0F0F0F and
    // bit 2 adds 0x20000000 to give 0xAF0F0F0F. Removing bit 0 leaves 0x2F0F0F0F, and removing bit
    // 2 restores the start. Last uses a second register that begins at 0.
    const Step steps[] = {
        {"First", true, 0x1100, 0x8F0F0F0Fu},  {"Second", true, 0x1100, 0xAF0F0F0Fu},
        {"First", false, 0x1100, 0x2F0F0F0Fu}, {"Second", false, 0x1100, 0x0F0F0F0Fu},
        {"Last", true, 0x1104, 0x00000001u},   {"Last", false, 0x1104, 0x00000000u},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.pName) + (s.bOn ? " on" : " off"));
        ASSERT_EQ(s.bOn ? f.notification.EventNotificationOn(s.pName)
                        : f.notification.EventNotificationOff(s.pName),
                  ZT_OK);
        EXPECT_EQ(f.owner.port.words[s.nAddress], s.nAfter);
    }
    // Parsed once for the object's life.
    EXPECT_EQ(f.owner.nXmlCalls, 2);
}

TEST(FGEventNotification, WordLayoutWritesOneOrZeroAtBasePlusFourTimesTheSelector) {
    Fixture f(kV1);
    ASSERT_EQ(f.notification.EventNotificationOn("Third"), ZT_OK);
    // Selector 3 times four bytes is 12.
    EXPECT_EQ(f.owner.port.words[0x2000 + 12], 1u);
    ASSERT_EQ(f.notification.EventNotificationOn("First"), ZT_OK);
    EXPECT_EQ(f.owner.port.words[0x2000], 1u);
    ASSERT_EQ(f.notification.EventNotificationOff("Third"), ZT_OK);
    // It held 1 before, so the 0 comes from a real write and not from the map creating the entry.
    EXPECT_EQ(f.owner.port.words[0x2000 + 12], 0u);
    EXPECT_EQ(f.owner.port.nReads, 0);  // whole words: nothing to keep
}

TEST(FGEventNotification, EntriesOutsideTheirLayoutAreUnknownEvents) {
    struct Case {
        const char* pLayout;
        std::string strBody;
        const char* pName;
    };
    const Case cases[] = {
        {"bit 32", kV2, "TooHigh"},
        {"negative bit", kV2, "Negative"},
        {"register at 0", kV2, "NoAddress"},
        {"selector -1", kV1, "Unused"},
        // With both layouts the bit layout wins: the word layout's own names are unknown.
        {"both layouts", std::string(kV2) + kV1, "Third"},
        {"unknown name", kV2, "Nothing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pLayout);
        // A new owner and switch per case, so no parsed description or register carries over.
        Fixture f(c.strBody);
        EXPECT_EQ(f.notification.EventNotificationOn(c.pName), ZT_E_INVALID_PARAM);
        // Stronger than comparing values: even a read would have left an entry in the map.
        EXPECT_TRUE(f.owner.port.words.empty());
    }
}

TEST(FGEventNotification, RefusalsTouchNoRegister) {
    struct Case {
        const char* pName;
        std::string strXml;
        bool bOpen;
        const char* pEvent;
        uint32_t nStatus;
    };
    // The first two cases have a good description and fail on state or argument. The others are
    // open with a valid name and fail because the description yields no usable layout, which gives
    // a different status.
    const Case cases[] = {
        {"closed", Description(kV2), false, "First", ZT_E_BAD_STATE},
        {"null name", Description(kV2), true, nullptr, ZT_E_INVALID_PARAM},
        {"neither layout", Description("  <Group Comment=\"Other\"/>\n"), true, "First",
         ZT_E_GC_GENERIC},
        {"not XML", "<RegisterDescription><Group>", true, "First", ZT_E_GC_GENERIC},
        {"V1 base 0",
         Description("  <Group Comment=\"RegAddr\"><Group Comment=\"Inq RegAddr\"><Integer "
                     "Name=\"EventNotification_RegAddr\"><Value>0</Value></Integer></Group>"
                     "</Group>\n"),
         true, "First", ZT_E_GC_GENERIC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        FakeInterface owner;
        owner.xml = c.strXml;
        CFGEventNotification notification(&owner);
        if (c.bOpen)
            notification.Init("IF0");
        EXPECT_EQ(notification.EventNotificationOn(c.pEvent), c.nStatus);
        EXPECT_TRUE(owner.port.words.empty());
        // The state is checked before the description is fetched.
        if (!c.bOpen) {
            EXPECT_EQ(owner.nXmlCalls, 0);
        }
    }
}

TEST(FGEventNotification, FailedParseIsRetriedAndAFailedWriteIsReturned) {
    FakeInterface owner;
    owner.xml = "<broken";
    CFGEventNotification notification(&owner);
    notification.Init("IF0");
    EXPECT_EQ(notification.EventNotificationOn("First"), ZT_E_GC_GENERIC);
    // The same object gets a good description after the failed parse; the failure must not have
    // been remembered.
    owner.xml = Description(kV2);
    owner.port.nFailWrites = ZT_E_COMM;
    // The status moves from the parse error to the port's own, which shows that parsing succeeded
    // and the write was attempted.
    EXPECT_EQ(notification.EventNotificationOn("First"), ZT_E_COMM);
    owner.port.nFailWrites = 0;
    EXPECT_EQ(notification.EventNotificationOn("First"), ZT_OK);
    // The failed attempt left the word at 0, so switching on bit 0 gives exactly this value.
    EXPECT_EQ(owner.port.words[0x1100], 0x80000000u);
    // Closed and reopened, the map is kept.
    notification.Deinit();
    EXPECT_EQ(notification.EventNotificationOff("First"), ZT_E_BAD_STATE);
    notification.Init("IF0");
    // Taken after reopening and compared after the switch: an equal count means the description
    // was not fetched again.
    const int nCalls = owner.nXmlCalls;
    EXPECT_EQ(notification.EventNotificationOff("First"), ZT_OK);
    EXPECT_EQ(owner.nXmlCalls, nCalls);
    // Bit 0 was the only one set, so clearing it gives 0 and shows that the kept map still points
    // at the right register.
    EXPECT_EQ(owner.port.words[0x1100], 0u);
}

}  // namespace
