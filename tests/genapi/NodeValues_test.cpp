// Typed values through the RAM port: byte order on the wire, range and access errors, port
// faults raised unchanged, and the text forms.
#include <cmath>
#include <cstring>
#include <limits>

#include "SampleMap.h"

using namespace GenApi;
using tessaro_test::SampleMapTest;

namespace {

using Bytes = std::vector<uint8_t>;

// Runs f and returns the u32 status it threw; fails when it threw nothing or something else.
template <class F>
uint32_t ThrownStatus(F&& f) {
    // Neither failure path may use FAIL, which returns without a value and would not compile in a
    // function with a result. ADD_FAILURE records the error and goes on; the 0 returned then
    // equals none of the expected statuses, so the caller's comparison fails as well.
    try {
        f();
    } catch (uint32_t status) {
        return status;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "threw " << e.what() << " instead of a status";
        return 0;
    }
    ADD_FAILURE() << "nothing thrown";
    return 0;
}

}  // namespace

TEST_F(SampleMapTest, IntegersTravelInTheirRegistersByteOrder) {
    auto& width = Node<IInteger>("Width");
    auto& height = Node<IInteger>("Height");
    EXPECT_EQ(width.GetValue(), 640);
    EXPECT_EQ(height.GetValue(), 480);
    // 1288 is 0x508. Its two non-zero bytes differ, so a swapped byte order cannot go unnoticed.
    width.SetValue(1288);  // 16 + 159 * 8
    height.SetValue(0x123456);
    EXPECT_EQ(port.PeekBytes(0x100, 4), (Bytes{0x00, 0x00, 0x05, 0x08}));  // big-endian
    EXPECT_EQ(port.PeekBytes(0x104, 4), (Bytes{0x56, 0x34, 0x12, 0x00}));  // little-endian
    EXPECT_EQ(width.GetValue(), 1288);
    EXPECT_EQ(height.GetValue(), 0x123456);
    // A formula over both reads them again.
    EXPECT_EQ(Node<IInteger>("PayloadSize").GetValue(), 1288 * 0x123456);
}

TEST_F(SampleMapTest, EightByteIntegerAndSignedShortRegisters) {
    auto& mac = Node<IInteger>("GevMACAddress");
    mac.SetValue(0x001A2B3C4D5ELL);
    // Eight bytes for a six-byte address: in big-endian order the two spare zero bytes come first.
    EXPECT_EQ(port.PeekBytes(0x198, 8), (Bytes{0, 0, 0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}));
    EXPECT_EQ(mac.GetValue(), 0x001A2B3C4D5ELL);
    // The gain converter stores tenths of a dB in a signed 16-bit register.
    auto& gain = Node<IFloat>("Gain");
    // The converter multiplies by ten: -1.5 becomes -15, which is 0xFFF1 in 16 bits.
    gain.SetValue(-1.5);
    EXPECT_EQ(port.PeekBytes(0x110, 2), (Bytes{0xFF, 0xF1}));
    EXPECT_DOUBLE_EQ(gain.GetValue(), -1.5);
    // Depends on sign extension: read as unsigned, the same two bytes would give 65521.
    EXPECT_EQ(Node<IInteger>("GainRaw").GetValue(), -15);
}

TEST_F(SampleMapTest, MaskedRegisterChangesOnlyItsBits) {
    // The field is the upper half of the first byte, zero at the start. The remaining 28 bits are
    // partly set, so a write that failed to preserve them would show up.
    port.PokeBytes(0x1B0, {0x0F, 0x0F, 0xAA, 0x55});
    auto& decimation = Node<IInteger>("DecimationHorizontal");
    EXPECT_EQ(decimation.GetValue(), 0);
    EXPECT_EQ(decimation.GetMin(), 0);
    // The limits follow from the width of the field: four bits hold 0 to 15, so 16 is refused
    // below instead of being cut down to 0.
    EXPECT_EQ(decimation.GetMax(), 15);
    EXPECT_EQ(decimation.GetInc(), 1);
    decimation.SetValue(5);
    // 5 goes into the upper half of the byte, so 0x0F turns into 0x5F. The node has to combine the
    // new bits with the old content, since the port writes whole bytes.
    EXPECT_EQ(port.PeekBytes(0x1B0, 4), (Bytes{0x5F, 0x0F, 0xAA, 0x55}));
    EXPECT_EQ(decimation.GetValue(), 5);
    EXPECT_THROW(decimation.SetValue(16), OutOfRangeException);
}

TEST_F(SampleMapTest, FormulasHaveNoBoundsOfTheirOwn) {
    auto& payload = Node<IInteger>("PayloadSize");
    EXPECT_EQ(payload.GetMin(), INT64_MIN);
    EXPECT_EQ(payload.GetMax(), INT64_MAX);
    EXPECT_EQ(payload.GetInc(), 1);
    // The argument asks for a check against the limits. They span the full range of the type, so
    // no formula result can fail it.
    EXPECT_EQ(payload.GetValue(true), 640 * 480);
    auto& temperature = Node<IFloat>("DeviceTemperature");
    EXPECT_EQ(temperature.GetMax(), std::numeric_limits<double>::max());
    // The lowest double is the negated maximum; numeric_limits::min() would be the smallest
    // positive normal number.
    EXPECT_EQ(temperature.GetMin(), -std::numeric_limits<double>::max());
    EXPECT_DOUBLE_EQ(temperature.GetValue(true), 0.0);
}

TEST_F(SampleMapTest, FloatRegistersHoldIEEEBytes) {
    auto& exposure = Node<IFloat>("ExposureTime");
    exposure.SetValue(1234.5);
    double stored = 0;
    Bytes le = port.PeekBytes(0x120, 8);
    std::memcpy(&stored, le.data(), 8);  // little-endian register on a little-endian host
    EXPECT_EQ(stored, 1234.5);
    auto& rate = Node<IFloat>("AcquisitionFrameRate");
    rate.SetValue(30.0);
    // 30 can be written exactly in single precision, so the value read back may be compared
    // without a tolerance.
    EXPECT_EQ(port.PeekBytes(0x128, 4), (Bytes{0x41, 0xF0, 0x00, 0x00}));  // 30.0f, big-endian
    EXPECT_EQ(rate.GetValue(), 30.0);
    // A formula: hundredths of a degree.
    port.PokeBE32(0x160, uint32_t(-250));
    EXPECT_DOUBLE_EQ(Node<IFloat>("DeviceTemperature").GetValue(), -2.5);
}

TEST_F(SampleMapTest, OutOfRangeValuesAreRefusedBeforeAnyWrite) {
    struct Case {
        const char* name;
        int64_t value;
    } cases[] = {
        {"Width", 8},                 // below the minimum
        {"Width", 4104},              // above the maximum
        {"Width", 643},               // off the increment
        {"OffsetX", 4096 - 640 + 1},  // above a maximum computed from Width
        {"OffsetX", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.value));
        // Cleared for each case, so the log holds the accesses of this one call. Reads are
        // allowed, because a limit may have to be worked out from registers first; a single write
        // fails the case.
        port.ClearLog();
        EXPECT_THROW(Node<IInteger>(c.name).SetValue(c.value), OutOfRangeException);
        for (const auto& a : port.Log())
            EXPECT_EQ(a.op, 'R');
    }
    EXPECT_THROW(Node<IFloat>("ExposureTime").SetValue(5.0), OutOfRangeException);
    // NaN compares false with both limits, so a check that only asks "below or above" would let it
    // through.
    EXPECT_THROW(Node<IFloat>("ExposureTime").SetValue(NAN), OutOfRangeException);
    EXPECT_EQ(port.PeekBE32(0x100), 640u);
    // A value read back outside its range is reported only when asked to verify.
    port.PokeBE32(0x100, 4);
    EXPECT_EQ(Node<IInteger>("Width").GetValue(false), 4);
    EXPECT_THROW(Node<IInteger>("Width").GetValue(true), OutOfRangeException);
}

TEST_F(SampleMapTest, AccessModesAreEnforced) {
    EXPECT_THROW(Node<IString>("DeviceVendorName").SetValue("x"), AccessException);
    EXPECT_THROW(Node<IInteger>("DeviceChecksum").SetValue(1), AccessException);
    EXPECT_THROW(Node<IString>("UserPassword").GetValue(), AccessException);
    // The node cannot be read back, so the bytes are checked in the port's memory.
    Node<IString>("UserPassword").SetValue("secret");
    EXPECT_EQ(port.PeekBytes(0x30, 6), (Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
    EXPECT_THROW(Node<IInteger>("FocusPosition").GetValue(), AccessException);  // not implemented

    // Locking the transport parameters makes Width and PixelFormat read-only.
    Node<IInteger>("TLParamsLocked").SetValue(1);
    EXPECT_EQ(map.GetNode("Width")->GetAccessMode(), RO);
    // 800 is a valid width (16 + 98 * 8) and is accepted once the lock is off, so this refusal
    // cannot be about the range.
    EXPECT_THROW(Node<IInteger>("Width").SetValue(800), AccessException);
    EXPECT_THROW(Node<IEnumeration>("PixelFormat").FromString("Mono16"), AccessException);
    EXPECT_EQ(Node<IInteger>("Width").GetValue(), 640);
    Node<IInteger>("TLParamsLocked").SetValue(0);
    Node<IInteger>("Width").SetValue(800);
    EXPECT_EQ(port.PeekBE32(0x100), 800u);
}

TEST_F(SampleMapTest, ReadsDoNotEvaluateTheLockButWritesDo) {
    // A lock only turns RW into RO (and WO into NA), so a read never needs its register.
    port.PokeBE32(0x1A4, 1);
    EXPECT_EQ(Node<IInteger>("Width").GetValue(), 640);
    // The counter is not reset between the two checks, so together they say: no look at the lock
    // for the read, exactly one for the write. An extra evaluation of the access mode would break
    // the second check.
    EXPECT_EQ(port.CountAccesses('R', 0x1A4), 0u);
    EXPECT_THROW(Node<IInteger>("Width").SetValue(800), AccessException);
    EXPECT_EQ(port.CountAccesses('R', 0x1A4), 1u);
    // An unreadable node still reports its full access mode.
    try {
        Node<IString>("UserPassword").GetValue();
        FAIL() << "no throw";
    } catch (const AccessException& e) {
        // Looks for the mode alone, which leaves the rest of the wording free to change.
        EXPECT_NE(std::string(e.what()).find("WO"), std::string::npos) << e.what();
    }
}

TEST_F(SampleMapTest, PortFaultsReachTheCallerUnchanged) {
    constexpr uint32_t kComm = 0x80000206u;
    // Limited to reads at 0x100. The fault stays armed until ClearFaults, so it also meets the
    // formula that reads Width.
    port.InjectFault(kComm, 'R', 0x100);
    EXPECT_EQ(ThrownStatus([&] { Node<IInteger>("Width").GetValue(); }), kComm);
    // Through a formula that reads the failing register.
    EXPECT_EQ(ThrownStatus([&] { Node<IInteger>("PayloadSize").GetValue(); }), kComm);
    port.ClearFaults();
    // With the read fault cleared, this status can only come from the write itself.
    port.InjectFault(kComm, 'W', 0x100);
    EXPECT_EQ(ThrownStatus([&] { Node<IInteger>("Width").SetValue(800); }), kComm);
    port.ClearFaults();
    // A register read while the access mode is worked out (the lock of Width).
    port.InjectFault(0x80000203u, 'R', 0x1A4);
    EXPECT_EQ(ThrownStatus([&] { map.GetNode("Width")->GetAccessMode(); }), 0x80000203u);
    port.ClearFaults();
    // Each kind of node passes a fault on.
    port.InjectFault(kComm);
    EXPECT_EQ(ThrownStatus([&] { Node<IFloat>("ExposureTime").GetValue(); }), kComm);
    EXPECT_EQ(ThrownStatus([&] { Node<IEnumeration>("PixelFormat").GetIntValue(); }), kComm);
    EXPECT_EQ(ThrownStatus([&] { Node<IBoolean>("ReverseX").SetValue(true); }), kComm);
    EXPECT_EQ(ThrownStatus([&] { Node<ICommand>("AcquisitionStart").Execute(); }), kComm);
    EXPECT_EQ(ThrownStatus([&] { Node<IString>("DeviceUserID").GetValue(); }), kComm);
    uint8_t buf[8];
    EXPECT_EQ(ThrownStatus([&] { Node<IRegister>("UserData").Get(buf, 8); }), kComm);
    port.ClearFaults();
    EXPECT_EQ(Node<IInteger>("Width").GetValue(), 640);  // the map stays usable
}

TEST_F(SampleMapTest, APortsOwnExceptionPassesThroughWithItsClassAndText) {
    // Replaces only Read; the memory and the write path stay those of the RAM port. Unlike the
    // faults above, it throws a class of the library and not a bare number.
    struct TimeoutPort : tessaro_test::RamPort {
        void Read(void*, int64_t, int64_t) override {
            throw TimeoutException("device did not answer", 0x80000207u);
        }
    } slow;
    slow.AddRegion(0, 0x200);
    // Takes the place of the port used so far; from here on the nodes read through this one.
    ASSERT_TRUE(map.Connect(&slow));
    try {
        Node<IInteger>("Height").GetValue();
        FAIL() << "no exception";
    } catch (const TimeoutException& e) {
        EXPECT_STREQ(e.GetDescription(), "device did not answer");
        EXPECT_EQ(e.GetStatus(), 0x80000207u);
        EXPECT_STREQ(e.GetClassName(), "TimeoutException");
    }
}

TEST_F(SampleMapTest, EveryReadReachesThePortAndInvalidationIsHonoured) {
    auto& width = Node<IInteger>("Width");
    EXPECT_EQ(width.GetValue(), 640);
    // A starting count instead of a fixed number, since one GetValue may read the register more
    // than once.
    const size_t reads = port.CountAccesses('R', 0x100);
    EXPECT_GE(reads, 1u);
    port.PokeBE32(0x100, 1024);  // changed behind the map's back
    map.InvalidateNodes();
    // The first argument leaves out the range check, the second asks to bypass a cache.
    EXPECT_EQ(width.GetValue(false, true), 1024);
    EXPECT_GT(port.CountAccesses('R', 0x100), reads);
    port.PokeBE32(0x100, 2048);
    map.GetNode("Width")->InvalidateNode();
    EXPECT_EQ(width.GetValue(), 2048);
    port.PokeBE32(0x100, 16);
    EXPECT_EQ(width.GetValue(), 16);  // no cache: even without invalidation
}

TEST_F(SampleMapTest, EnumerationsByValueAndBySymbolic) {
    auto& pixelFormat = Node<IEnumeration>("PixelFormat");
    StringList_t symbolics;
    pixelFormat.GetSymbolics(symbolics);
    EXPECT_EQ(symbolics, (StringList_t{"Mono8", "Mono16"}));  // BayerRG8 needs a colour sensor
    NodeList_t entries;
    pixelFormat.GetEntries(entries);
    // GetEntries lists the unavailable entry too, while GetSymbolics leaves it out. The two lists
    // therefore differ in length and cannot be matched by index.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[2]->GetName(), "EnumEntry_PixelFormat_BayerRG8");
    EXPECT_EQ(entries[2]->GetAccessMode(), NA);
    // A known but unavailable entry is an access error. A name or number that no entry has is an
    // invalid argument, as shown further down.
    EXPECT_THROW(pixelFormat.FromString("BayerRG8"), AccessException);
    // SensorIsColor is read from this register. The next call sees the change at once, without a
    // reload or an invalidation.
    port.PokeBE32(0x134, 1);
    pixelFormat.GetSymbolics(symbolics);
    EXPECT_EQ(symbolics.size(), 3u);
    pixelFormat.FromString("BayerRG8");
    EXPECT_EQ(port.PeekBE32(0x130), 0x01080009u);

    pixelFormat.SetIntValue(0x01100007);
    EXPECT_EQ(pixelFormat.ToString(), "Mono16");
    ASSERT_NE(pixelFormat.GetCurrentEntry(), nullptr);
    EXPECT_EQ(pixelFormat.GetCurrentEntry()->GetSymbolic(), "Mono16");
    EXPECT_EQ(pixelFormat.GetEntryByName("Mono8")->GetValue(), 0x01080001);
    EXPECT_EQ(pixelFormat.GetEntryByName("mono8"), nullptr);  // exact names only
    EXPECT_EQ(pixelFormat.GetEntry(0x01080001)->GetSymbolic(), "Mono8");
    EXPECT_EQ(pixelFormat.GetEntry(12345), nullptr);
    EXPECT_THROW(pixelFormat.SetIntValue(12345), InvalidArgumentException);
    EXPECT_THROW(pixelFormat.FromString("Mono12"), InvalidArgumentException);
    // Both refused settings came after Mono16 was chosen, so the register must still hold its
    // value.
    EXPECT_EQ(port.PeekBE32(0x130), 0x01100007u);

    // A register value that no entry has: no current entry, no text form.
    port.PokeBE32(0x130, 7);
    // Such a value can come from a device at any time, so a caller must expect null here and an
    // exception from ToString.
    EXPECT_EQ(pixelFormat.GetCurrentEntry(), nullptr);
    EXPECT_THROW(pixelFormat.ToString(), LogicalErrorException);
}

TEST_F(SampleMapTest, SelectorChoosesTheRegisterOfTheSelectedFeature) {
    auto& selector = Node<IEnumeration>("GainSelector");
    auto& blackLevel = Node<IInteger>("BlackLevel");
    const std::pair<const char*, int64_t> channels[] = {
        {"All", 0x180}, {"Red", 0x184}, {"Blue", 0x188}};
    // The channels are written first and checked afterwards. If the selector had no effect, the
    // three writes would meet in one register and the last would win. The value is the address
    // plus one (0x181, 0x185, 0x189), so a mix-up shows which channel was hit.
    for (const auto& [name, address] : channels) {
        selector.FromString(name);
        blackLevel.SetValue(address + 1);
    }
    for (const auto& [name, address] : channels) {
        EXPECT_EQ(port.PeekBE32(address), uint32_t(address + 1)) << name;
        selector.FromString(name);
        EXPECT_EQ(blackLevel.GetValue(), address + 1);
    }
}

TEST_F(SampleMapTest, BooleanCommandStringAndRegister) {
    auto& reverse = Node<IBoolean>("ReverseX");
    reverse.SetValue(true);
    EXPECT_EQ(port.PeekBE32(0x140), 1u);
    EXPECT_TRUE(reverse.GetValue());
    EXPECT_EQ(reverse.ToString(), "1");
    // Words are accepted as input, although ToString answers with a digit.
    reverse.FromString("false");
    EXPECT_EQ(port.PeekBE32(0x140), 0u);

    auto& start = Node<ICommand>("AcquisitionStart");
    EXPECT_TRUE(start.IsDone());
    start.Execute();
    EXPECT_EQ(port.PeekBE32(0x144), 1u);
    EXPECT_FALSE(start.IsDone());  // the device has not cleared it yet
    // The RAM port does not act on commands, so the test plays the device and clears the register;
    // IsDone turns true again from that alone.
    port.PokeBE32(0x144, 0);
    EXPECT_TRUE(start.IsDone());

    auto& userId = Node<IString>("DeviceUserID");
    EXPECT_EQ(userId.GetMaxLength(), 16);
    userId.SetValue("line-3 camera");
    EXPECT_EQ(userId.GetValue(), "line-3 camera");
    // Thirteen characters and the zero that must follow them.
    const Bytes raw = port.PeekBytes(0x20, 14);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 13), "line-3 camera");
    EXPECT_EQ(raw[13], 0);
    userId.SetValue("");
    EXPECT_EQ(userId.GetValue(), "");
    // Sixteen characters fill the register and leave no room for a closing zero, so the read has
    // to stop at the length. One more is refused as a whole and not cut, and the old text stays.
    userId.SetValue(std::string(16, 'x'));
    EXPECT_EQ(userId.GetValue(), std::string(16, 'x'));
    EXPECT_THROW(userId.SetValue(std::string(17, 'y')), OutOfRangeException);
    EXPECT_EQ(userId.GetValue(), std::string(16, 'x'));

    auto& userData = Node<IRegister>("UserData");
    EXPECT_EQ(userData.GetLength(), 8);
    EXPECT_EQ(userData.GetAddress(), 0x150);
    const uint8_t bytes[8] = {1, 2, 3, 4, 0xA5, 0x5A, 0xFF, 0};
    userData.Set(bytes, 8);
    EXPECT_EQ(port.PeekBytes(0x150, 8), Bytes(bytes, bytes + 8));
    uint8_t back[8] = {};
    userData.Get(back, 8);
    EXPECT_EQ(Bytes(back, back + 8), Bytes(bytes, bytes + 8));
    // Two upper-case digits for each byte, in address order and without separators.
    EXPECT_EQ(userData.ToString(), "01020304A55AFF00");
    userData.FromString("0011223344556677");
    EXPECT_EQ(port.PeekBytes(0x150, 8), (Bytes{0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}));
    // The length must match the register exactly; a shorter buffer does not get a part of it. The
    // same holds for text: four digits are two bytes. The last case has the right length but no
    // valid digits.
    EXPECT_THROW(userData.Get(back, 4), InvalidArgumentException);
    EXPECT_THROW(userData.FromString("0011"), InvalidArgumentException);
    EXPECT_THROW(userData.FromString("zz11223344556677"), InvalidArgumentException);
}

TEST_F(SampleMapTest, FloatTextRoundTripsEveryDigit) {
    auto& exposure = Node<IFloat>("ExposureTime");
    // Chosen to need up to 17 significant digits; a text with fewer would return a neighbouring
    // double. They lie within the limits of 10 and 1000000. The increment of 0.5 is not enforced:
    // values off it are stored as given.
    const double values[] = {10.0,
                             1.0 / 3.0 * 100,
                             123456.78901234567,
                             999999.99999999988,
                             std::nextafter(5000.0, 1e9),
                             10.000000000000002};
    for (double v : values) {
        exposure.SetValue(v);
        const std::string text = exposure.ToString();
        // Overwrites the register, so the value found afterwards has to come from the text; the
        // first case, itself 10.0, is the exception.
        exposure.SetValue(10.0);
        exposure.FromString(text);
        double stored = 0;
        Bytes le = port.PeekBytes(0x120, 8);
        std::memcpy(&stored, le.data(), 8);
        EXPECT_EQ(stored, v) << text;  // bit for bit
        EXPECT_EQ(exposure.ToString(), text);
    }
    // Shortest texts come back as they were written.
    for (const char* text : {"12.5", "0.1e3", "1e5", "33.333333333333336"}) {
        exposure.FromString(text);
        EXPECT_EQ(exposure.GetValue(), std::stod(text)) << text;
    }
    // Single-precision registers: the text of what was read writes back the same bits.
    auto& rate = Node<IFloat>("AcquisitionFrameRate");
    rate.SetValue(29.97);
    // 29.97 has no exact single-precision form, so the value read back differs from the one set.
    // The test compares the stored bytes instead.
    const Bytes before = port.PeekBytes(0x128, 4);
    const std::string text = rate.ToString();
    rate.SetValue(1.0);
    rate.FromString(text);
    EXPECT_EQ(port.PeekBytes(0x128, 4), before) << text;
    // Empty, no number at all, trailing characters and doubled signs: the text has to be a number
    // from start to end, or nothing is accepted.
    for (const char* bad : {"", "abc", "1.5x", "--1", "+-1"})
        EXPECT_THROW(exposure.FromString(bad), InvalidArgumentException) << bad;
}

TEST_F(SampleMapTest, IntegerTextFormsFollowTheRepresentation) {
    struct Case {
        const char* node;
        const char* text;
        int64_t value;
    } cases[] = {
        {"GevCurrentIPAddress", "192.168.1.20", 0xC0A80114},
        {"GevMACAddress", "00:1A:2B:3C:4D:5E", 0x001A2B3C4D5E},
        {"Width", "1024", 1024},
        {"Height", "0", 0},
        {"TLParamsLocked", "4294967295", 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        auto& node = Node<IInteger>(c.node);
        node.FromString(c.text);
        EXPECT_EQ(node.GetValue(), c.value);
        EXPECT_EQ(node.ToString(), c.text);
    }
    // The loop left the lock set, which makes Width read-only; without this reset the hexadecimal
    // text below would be refused with an access error.
    Node<IInteger>("TLParamsLocked").SetValue(0);
    // The checksum cannot be written through its node, so the value is placed in the port's
    // memory. Its top bit is set, and the text must not turn negative.
    port.PokeBE32(0x1A0, 0xDEADBEEF);
    EXPECT_EQ(Node<IInteger>("DeviceChecksum").ToString(), "0xDEADBEEF");
    // Other forms are read too.
    Node<IInteger>("Width").FromString("0x400");
    // 0x400 is 1024, which lies on the grid of valid widths (16 + 126 * 8).
    EXPECT_EQ(port.PeekBE32(0x100), 0x400u);
    Node<IInteger>("Height").FromString(" 77 ");
    EXPECT_EQ(Node<IInteger>("Height").GetValue(), 77);
    // A prefix or sign needs digits after it, an address needs four parts of at most 255, and
    // twenty nines exceed 64 bits. That last case counts as bad text, not as a value out of range.
    for (const char* bad : {"", "12abc", "0x", "1.2.3", "256.1.1.1", "99999999999999999999", "-"})
        EXPECT_THROW(Node<IInteger>("Height").FromString(bad), InvalidArgumentException) << bad;
    // Still the number set before the loop: a refused text must not reach the register.
    EXPECT_EQ(Node<IInteger>("Height").GetValue(), 77);
}
