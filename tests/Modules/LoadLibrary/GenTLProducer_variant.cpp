// GenTL producers beside this program: complete, without the optional entries, without a
// required entry, failing GCInitLib, failing TLOpen.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "FakeLib.h"
#include "Modules/LoadLibrary/GenTLLoadLibraryEx.h"
#include "Tessaro/ZtErrorCode.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using tessaro_test::FakeLib;
using tessaro_test::ModuleDir;

namespace {

std::string Producer(const char* file) {
    return ModuleDir() + file;
}

// The library object is a process-wide singleton, so slots left loaded by one test would be seen
// by the next. Tests here rely on starting with an empty table, since several of them expect the
// first load to get slot 0.
class GenTLProducer : public ::testing::Test {
  protected:
    CGenTLLibrary& lib = *CGenTLLibrary::GetInstance();
    // Holds only a path: each query reopens the library with RTLD_NOLOAD and closes it again, so
    // this member never keeps the producer mapped. Queries other than Loaded() record a test
    // failure when it is not mapped.
    const FakeLib full{"FakeProducer.cti"};

    // Runs after a failed ASSERT too, so slots that a test abandoned halfway are still released.
    void TearDown() override { lib.UnloadAllCti(true); }

    // Loads the complete producer and returns its slot.
    uint32_t LoadFull() {
        // 0xFFFF lies outside the slot range, so a load that writes no index cannot pass for slot
        // 0. The check below is an EXPECT because ASSERT cannot be used in a function that returns
        // a value.
        uint32_t index = 0xFFFF;
        EXPECT_EQ(lib.LoadCti(Producer("FakeProducer.cti").c_str(), &index), ZT_OK);
        return index;
    }
};

// Calls a GenTL wrapper with distinct arguments and checks what reached the producer: the
// arguments unchanged (behind the slot's TL handle for the system-module entries) and the
// producer's result mapped.
template <typename... A, size_t... I>
void ExpectGenTLForwardedImpl(const FakeLib& fake, CGenTLLibrary& lib, uint32_t index,
                              const char* name, uint32_t (CGenTLLibrary::*wrapper)(uint32_t, A...),
                              std::index_sequence<I...>) {
    fake.Reset();
    // An error is used because it shows the mapping: GC_ERR_TIMEOUT is -1011, which passed through
    // unmapped would come back as 0xFFFFFC0D instead of ZT_E_GC_TIMEOUT.
    fake.SetResult(GC_ERR_TIMEOUT);
    std::tuple<A...> args{fake_args::MakeArg<A>(I)...};
    // std::apply unpacks the tuple into the lambda, which puts the slot index in front, since the
    // index selects the producer and is not itself forwarded.
    uint32_t result = std::apply([&](A... a) { return (lib.*wrapper)(index, a...); }, args);
    EXPECT_EQ(result, ZT_E_GC_TIMEOUT) << name << ": result not mapped";
    EXPECT_EQ(fake.LastCall(), name);
    std::vector<uint64_t> expected{fake_args::ToU64(std::get<I>(args))...};
    // rfind at position 0 is a prefix test. For TLGetNumInterfaces, whose only argument after the
    // index is a pointer, the expected list grows from {0x10100} to {system module, 0x10100}.
    if (std::string(name).rfind("TL", 0) == 0)
        expected.insert(expected.begin(),
                        reinterpret_cast<uintptr_t>(fake.Call<void*>("ZTTEST_SystemModule")));
    EXPECT_EQ(fake.LastArgs(), expected) << name;
}

// Deduces A from the member pointer without the leading slot index, so the index sequence numbers
// only the arguments that the producer should receive.
template <typename... A>
void ExpectGenTLForwarded(const FakeLib& fake, CGenTLLibrary& lib, uint32_t index, const char* name,
                          uint32_t (CGenTLLibrary::*wrapper)(uint32_t, A...)) {
    ExpectGenTLForwardedImpl(fake, lib, index, name, wrapper, std::index_sequence_for<A...>{});
}

}  // namespace

// Follows one slot through its whole life. The counts are read before the unload, because
// afterwards the fake is unmapped and can no longer be asked.
TEST_F(GenTLProducer, LoadInitialisesAndOpensUnloadClosesAndFrees) {
    uint32_t index = LoadFull();
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(full.CallCount("GCInitLib"), 1u);
    EXPECT_EQ(full.CallCount("TLOpen"), 1u);

    EXPECT_EQ(lib.UnloadCti(index), ZT_OK);
    EXPECT_FALSE(full.Loaded());
    // A freed slot and an index beyond the table give different answers: ZT_E_BAD_STATE for the
    // first, also on a second unload, and ZT_E_INVALID_PARAM for the second.
    EXPECT_EQ(lib.TLGetNumInterfaces(index, nullptr), ZT_E_BAD_STATE) << "the slot is free again";
    EXPECT_EQ(lib.UnloadCti(index), ZT_E_BAD_STATE);
    EXPECT_EQ(lib.UnloadCti(kGenTLMaxCti), ZT_E_INVALID_PARAM);
}

TEST_F(GenTLProducer, UnloadClosesTheSystemModuleThenTheLibrary) {
    uint32_t index = LoadFull();
    // The fake forgets its counts only when it is unmapped, so keep it mapped to read them.
    void* keep = dlopen(full.Path().c_str(), RTLD_NOW | RTLD_LOCAL);
    // This extra dlopen reference outlives the one that UnloadCti gives back; without it the
    // queries below would find no library.
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(lib.UnloadCti(index), ZT_OK);
    EXPECT_EQ(full.CallCount("TLClose"), 1u);
    EXPECT_EQ(full.CallCount("GCCloseLib"), 1u);
    // Only the latest call is recorded, so GCCloseLib being last, together with one TLClose
    // counted, proves the order.
    EXPECT_EQ(full.LastCall(), "GCCloseLib") << "TLClose comes first";
    full.Reset();
    // The second round runs on the image that stayed mapped, so the producer has to initialise and
    // open again after having been closed.
    EXPECT_EQ(lib.LoadCti(full.Path().c_str(), &index), ZT_OK);
    EXPECT_EQ(lib.UnloadCti(index), ZT_OK);
    dlclose(keep);
}

// Fills the table with the same file, which shows that loading one path repeatedly takes a new
// slot each time instead of returning the existing one.
TEST_F(GenTLProducer, AHundredSlotsThenNoMoreAndFreedSlotsAreReused) {
    const std::string path = Producer("FakeProducer.cti");
    for (uint32_t i = 0; i < kGenTLMaxCti; ++i) {
        uint32_t index = 0xFFFF;
        ASSERT_EQ(lib.LoadCti(path.c_str(), &index), ZT_OK) << i;
        // ASSERT, because the steps below name slots 3 and 97 and make sense only if the slots
        // were filled in order.
        ASSERT_EQ(index, i);
    }
    uint32_t index = 0xFFFF;
    EXPECT_EQ(lib.LoadCti(path.c_str(), &index), ZT_E_NO_RESOURCE);
    EXPECT_EQ(index, 0xFFFFu) << "nothing written on failure";

    // Two gaps far apart tell the lowest free slot from the last one freed: 97 is freed last, yet
    // 3 has to be handed out first.
    ASSERT_EQ(lib.UnloadCti(3), ZT_OK);
    ASSERT_EQ(lib.UnloadCti(97), ZT_OK);
    EXPECT_EQ(lib.LoadCti(path.c_str(), &index), ZT_OK);
    EXPECT_EQ(index, 3u) << "the lowest free slot";
    EXPECT_EQ(lib.LoadCti(path.c_str(), &index), ZT_OK);
    EXPECT_EQ(index, 97u);

    // The final release frees every slot without closing the producers again.
    void* keep = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // Holds the fake mapped across the release so that its close counts can be read afterwards.
    ASSERT_NE(keep, nullptr);
    full.Reset();
    EXPECT_EQ(lib.UnloadAllCti(true), ZT_OK);
    EXPECT_EQ(full.CallCount("TLClose"), 0u);
    EXPECT_EQ(full.CallCount("GCCloseLib"), 0u);
    dlclose(keep);
    // With the test's own reference gone, the library can be unmapped only if the release gave
    // back the references of all the slots, even though it called no close entry.
    EXPECT_FALSE(full.Loaded());
    EXPECT_EQ(lib.LoadCti(path.c_str(), &index), ZT_OK);
    EXPECT_EQ(index, 0u);
}

// Generates one forwarding check per wrapper from the entry table, so an entry added to a checked
// group of the table is tested without a change here.
TEST_F(GenTLProducer, EveryWrapperPassesItsArgumentsAndMapsTheResult) {
    uint32_t index = LoadFull();
// Builds both the expected entry name and the member pointer from one token, so the two cannot
// drift apart.
#define CHECK_GENTL(name, ...) ExpectGenTLForwarded(full, lib, index, #name, &CGenTLLibrary::name);
    ZT_GENTL_ENTRY_TABLE(ZT_GENTL_NOTHING, ZT_GENTL_NOTHING, CHECK_GENTL, ZT_GENTL_NOTHING,
                         CHECK_GENTL)
    // Required rows, except the three that the load and unload themselves use.
#define CHECK_GENTL_REQUIRED(name, ...)                                            \
    if (std::string(#name) != "GCInitLib" && std::string(#name) != "GCCloseLib" && \
        std::string(#name) != "TLOpen" && std::string(#name) != "TLClose")         \
        ExpectGenTLForwarded(full, lib, index, #name, &CGenTLLibrary::name);
    ZT_GENTL_ENTRY_TABLE(CHECK_GENTL_REQUIRED, ZT_GENTL_NOTHING, ZT_GENTL_NOTHING, ZT_GENTL_NOTHING,
                         ZT_GENTL_NOTHING)
}

// Passes null for every pointer: the slot check has to come before any use of the arguments. Slot
// 0 is loaded, so index + 1 is within range but free, while kGenTLMaxCti is the first index
// outside the table.
TEST_F(GenTLProducer, WrappersRefuseABadIndexAndAFreeSlot) {
    uint32_t index = LoadFull();
    EXPECT_EQ(lib.GCReadPort(kGenTLMaxCti, nullptr, 0, nullptr, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.DSGetBufferChunkData(0xFFFFFFFF, nullptr, nullptr, nullptr, nullptr),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.GCReadPort(index + 1, nullptr, 0, nullptr, nullptr), ZT_E_BAD_STATE);
    EXPECT_EQ(lib.TLGetNumInterfaces(index + 1, nullptr), ZT_E_BAD_STATE);
}

TEST_F(GenTLProducer, AnIndexOutOfRangeIsLogged) {
    ASSERT_LOG_TAP();
    tessaro_test::LogCapture capture;
    // The table has slots 0 to 99, so 100 is the first bad index; it is written out because the
    // expected line contains the number.
    EXPECT_EQ(lib.GCReadPort(100, nullptr, 0, nullptr, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("CtiIndex is out of range! nCtiIndex[100]"));
    EXPECT_TRUE(capture.Contains("Description:[GCReadPort]"));
    // Drops the lines of the first call, so that the check for an empty capture sees only the
    // second.
    capture.Clear();
    EXPECT_EQ(lib.GCReadPort(5, nullptr, 0, nullptr, nullptr), ZT_E_BAD_STATE);
    EXPECT_TRUE(capture.Lines().empty()) << "a free slot is refused silently";
}

TEST_F(GenTLProducer, AProducerWithoutOptionalEntriesLoadsAndAnswersNotLoadedForThem) {
    uint32_t index = 0xFFFF;
    // ASSERT, because with index still 0xFFFF each wrapper below would report a bad index instead
    // of a missing entry.
    ASSERT_EQ(lib.LoadCti(Producer("FakeProducerNoOpt.cti").c_str(), &index), ZT_OK);
    char a[64], b[64];
    EXPECT_EQ(lib.DSGetBufferChunkData(index, nullptr, nullptr, nullptr, nullptr), ZT_E_NOT_LOADED);
    EXPECT_EQ(lib.GCLoadUpgradeFile(index, nullptr, "fw.bin"), ZT_E_NOT_LOADED);
    EXPECT_EQ(lib.GCGetUpgradeProcess(index, nullptr, nullptr), ZT_E_NOT_LOADED);
    EXPECT_EQ(lib.IFSetRemoteDeviceIP(index, nullptr, "dev", 1, 2), ZT_E_NOT_LOADED);
    EXPECT_EQ(lib.IFSetRemoteDeviceIPConfig(index, nullptr, "dev", 1), ZT_E_NOT_LOADED);
    EXPECT_EQ(lib.GCSetConfigIntValue(index, nullptr, 1, 115200), ZT_E_NOT_LOADED);
    EXPECT_EQ(lib.IFGetVersionString(index, nullptr, a, sizeof(a), b, sizeof(b)), ZT_E_NOT_LOADED);
    EXPECT_EQ(lib.DSRegisterExceptionCallback(index, nullptr, nullptr, nullptr), ZT_E_NOT_LOADED);
    // DSGetBufferInfo is a required entry, so it still works here; this shows that the missing
    // optional entries do not disable the slot as a whole.
    EXPECT_EQ(lib.DSGetBufferInfo(index, nullptr, nullptr, 0, nullptr, nullptr, nullptr), ZT_OK);
}

// One producer that must not load, with the status LoadCti returns for it and the start of the
// line it logs.
struct FailingProducer {
    const char* file;
    uint32_t status;
    const char* logLine;  // printf-free part of the expected line
};

// The cases fail at successive stages: mapping the file, resolving a required entry, GCInitLib and
// TLOpen. Whatever had been done by then must be undone: index untouched, file unmapped, slot
// free.
TEST_F(GenTLProducer, AFailingProducerLeavesNoTrace) {
    const FailingProducer cases[] = {
        {"FakeProducerNoInfo.cti", ZT_E_NOT_LOADED, "ZT_DSGetBufferInfo is NULL, CTI path["},
        {"FakeProducerNoInit.cti", ZT_E_NOT_LOADED, "ZT_GCInitLib is NULL, CTI path["},
        {"FakeProducerFailInit.cti", ZT_E_NOT_READY,
         "GCInitLib failed! Ret[0x80000008], CtiIndex[0]"},
        {"FakeProducerFailOpen.cti", ZT_E_ACCESS_DENIED,
         "TLOpen failed! Ret[0x80000203], CtiIndex[0]"},
        {"NoSuchProducer.cti", ZT_E_NOT_LOADED, "Load CTI failed! CTI path["},
    };
    for (const FailingProducer& c : cases) {
        uint32_t index = 0xFFFF;
        EXPECT_EQ(lib.LoadCti(Producer(c.file).c_str(), &index), c.status) << c.file;
        EXPECT_EQ(index, 0xFFFFu) << c.file;
        EXPECT_FALSE(FakeLib(c.file).Loaded()) << c.file << " stays mapped";
        // Loads take the lowest free slot, so getting 0 proves that the failed load gave its slot
        // back.
        EXPECT_EQ(LoadFull(), 0u) << c.file << ": the slot was not freed";
        // Empties slot 0 again, so the next case starts from the same state.
        EXPECT_EQ(lib.UnloadCti(0), ZT_OK);
    }
}

TEST_F(GenTLProducer, AFailingProducerIsLogged) {
    ASSERT_LOG_TAP();
    // Ret is the mapped status, not the producer's raw result: GenTL's -1002, which maps to
    // ZT_E_NOT_READY, would print as 0xFFFFFC16.
    const FailingProducer cases[] = {
        {"FakeProducerNoInfo.cti", ZT_E_NOT_LOADED, "ZT_DSGetBufferInfo is NULL, CTI path["},
        {"FakeProducerNoInit.cti", ZT_E_NOT_LOADED, "ZT_GCInitLib is NULL, CTI path["},
        {"FakeProducerFailInit.cti", ZT_E_NOT_READY,
         "GCInitLib failed! Ret[0x80000008], CtiIndex[0], CtiPath["},
        {"FakeProducerFailOpen.cti", ZT_E_ACCESS_DENIED,
         "TLOpen failed! Ret[0x80000203], CtiIndex[0], CtiPath["},
        {"NoSuchProducer.cti", ZT_E_NOT_LOADED, "Load CTI failed! CTI path["},
    };
    for (const FailingProducer& c : cases) {
        // A new capture for each case, so a line logged for an earlier producer cannot satisfy the
        // check.
        tessaro_test::LogCapture capture;
        uint32_t index = 0;
        lib.LoadCti(Producer(c.file).c_str(), &index);
        // Each logLine ends with an open bracket, so adding the path and the closing bracket
        // checks the path in full.
        EXPECT_TRUE(capture.Contains(std::string(c.logLine) + Producer(c.file) + "]")) << c.file;
    }
    tessaro_test::LogCapture capture;
    const std::string path = Producer("FakeProducer.cti");
    // The bound is inclusive on purpose: 101 loads fill slots 0 to 99 and then fail once, which is
    // why the message below is counted exactly once.
    for (uint32_t i = 0; i <= kGenTLMaxCti; ++i) {
        uint32_t index = 0;
        lib.LoadCti(path.c_str(), &index);
    }
    EXPECT_EQ(capture.Count("Exceeded the maxinum number of CTI"), 1u);
    EXPECT_TRUE(capture.Contains("Load CTI success. CtiIndex[99], CtiPath[" + path + "]"));
}

// Covers the two lookup rules. A known producer name matches whatever directory is given, while
// other files need the very text they were loaded with.
TEST_F(GenTLProducer, OwnProducersAreFoundByFileNameOthersOnlyByTheSamePath) {
    tessaro_test::TempDir dirA, dirB;
    const std::string own = dirA.File("ZtFGProducerGEV.cti");
    const std::string other = dirA.File("Outside.cti");
    std::filesystem::copy_file(Producer("FakeProducer.cti"), own);
    std::filesystem::copy_file(Producer("FakeProducer.cti"), other);

    uint32_t ownIndex = 0, otherIndex = 0, found = 0xFFFF;
    ASSERT_EQ(lib.LoadCti(own.c_str(), &ownIndex), ZT_OK);
    ASSERT_EQ(lib.LoadCti(other.c_str(), &otherIndex), ZT_OK);

    // Nothing was copied into dirB, so this path names no existing file; the match comes from the
    // file name alone.
    EXPECT_EQ(lib.GetCtiIndexByCtiPath(dirB.File("ZtFGProducerGEV.cti").c_str(), &found), ZT_OK);
    EXPECT_EQ(found, ownIndex);
    EXPECT_EQ(lib.GetCtiIndexByCtiPath("ZtFGProducerGEV.cti", &found), ZT_OK);
    EXPECT_EQ(found, ownIndex);
    EXPECT_EQ(lib.GetCtiIndexByCtiPath(dirB.File("ZtFGProducerCXP.cti").c_str(), &found),
              ZT_E_INVALID_PARAM);

    EXPECT_EQ(lib.GetCtiIndexByCtiPath(other.c_str(), &found), ZT_OK);
    EXPECT_EQ(found, otherIndex);
    EXPECT_EQ(lib.GetCtiIndexByCtiPath(dirB.File("Outside.cti").c_str(), &found),
              ZT_E_INVALID_PARAM);
    // The path leads to the same file on disk but is spelled differently, so it must not match.
    EXPECT_EQ(lib.GetCtiIndexByCtiPath((dirA.Path() + "/./Outside.cti").c_str(), &found),
              ZT_E_INVALID_PARAM)
        << "outside producers match by the identical text only";
    EXPECT_EQ(lib.GetCtiIndexByCtiPath(nullptr, &found), ZT_E_INVALID_PARAM);

    // Unloading has to make the slot's path unfindable too, or a lookup would return the index of
    // a free slot.
    ASSERT_EQ(lib.UnloadCti(otherIndex), ZT_OK);
    EXPECT_EQ(lib.GetCtiIndexByCtiPath(other.c_str(), &found), ZT_E_INVALID_PARAM) << "unloaded";
}

TEST_F(GenTLProducer, NullArgumentsAreRefused) {
    uint32_t index = 0;
    EXPECT_EQ(lib.LoadCti(nullptr, &index), ZT_E_INVALID_PARAM);
    // A valid path with nowhere to write the index must be refused without leaving the producer
    // mapped, which the last check confirms.
    EXPECT_EQ(lib.LoadCti(Producer("FakeProducer.cti").c_str(), nullptr), ZT_E_INVALID_PARAM);
    EXPECT_FALSE(full.Loaded());
}
