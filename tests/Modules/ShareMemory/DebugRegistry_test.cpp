#include "Modules/ShareMemory/DebugRegistry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "Modules/Base/Common.h"
#include "kit/IpcTestKit.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using tessaro_test::ChildProcess;

namespace {

const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";
constexpr uint32_t kGigE = 1;

uint64_t StartOf(uint32_t nLow, uint32_t nHigh) {
    return (static_cast<uint64_t>(nHigh) << 32) | nLow;
}

// The table's records as they stand, read under the lock.
struct Table {
    std::vector<DebugProcessRecord> processes;
    std::vector<DebugCameraRecord> cameras;
};

bool ReadTable(Table* pTable) {
    ZT_SM_HANDLE h = nullptr;
    if (ZT_SM_OpenServer(&h, kDebugShareName) != ZT_SM_OK)
        return false;
    std::vector<uint8_t> p(kDebugRegionBufferSize), c(kDebugRegionBufferSize);
    ZT_SM_DATA d = {p.data(), kDebugRegionBufferSize, 0, c.data(), kDebugRegionBufferSize, 0};
    bool ok = ZT_SM_Lock(h) == ZT_SM_OK && ZT_SM_Read(h, &d) == ZT_SM_OK;
    ZT_SM_DestoryServer(h);
    if (!ok)
        return false;
    pTable->processes.resize(d.nRegion1LengthOut / sizeof(DebugProcessRecord));
    if (d.nRegion1LengthOut != 0)
        memcpy(pTable->processes.data(), p.data(), d.nRegion1LengthOut);
    pTable->cameras.resize(d.nRegion2LengthOut / sizeof(DebugCameraRecord));
    if (d.nRegion2LengthOut != 0)
        memcpy(pTable->cameras.data(), c.data(), d.nRegion2LengthOut);
    return true;
}

// Replaces both regions.
bool WriteTable(const Table& t) {
    ZT_SM_HANDLE h = nullptr;
    if (ZT_SM_OpenServer(&h, kDebugShareName) != ZT_SM_OK)
        return false;
    ZT_SM_DATA d = {reinterpret_cast<uint8_t*>(const_cast<DebugProcessRecord*>(t.processes.data())),
                    static_cast<uint32_t>(t.processes.size() * sizeof(DebugProcessRecord)),
                    0,
                    reinterpret_cast<uint8_t*>(const_cast<DebugCameraRecord*>(t.cameras.data())),
                    static_cast<uint32_t>(t.cameras.size() * sizeof(DebugCameraRecord)),
                    0};
    bool ok = ZT_SM_Lock(h) == ZT_SM_OK && ZT_SM_Write(h, &d) == ZT_SM_OK;
    ZT_SM_DestoryServer(h);
    return ok;
}

class DebugRegistry : public tessaro_test::IpcDirTest {
  protected:
    // A program of its own that runs `args` and reports ready.
    void StartPeer(ChildProcess& peer, const std::vector<std::string>& args,
                   const std::string& expect = "ready") {
        ASSERT_TRUE(peer.Exec(kPeer, args));
        ASSERT_EQ(peer.WaitReady(), expect);
    }
};

}  // namespace

TEST_F(DebugRegistry, RegisteringAddsThisProcessOnce) {
    CDebugRegistry tool;
    ASSERT_EQ(tool.RegisterDebugTool(), ZT_OK);
    ASSERT_EQ(tool.RegisterDebugTool(), ZT_OK);
    Table t;
    ASSERT_TRUE(ReadTable(&t));
    ASSERT_EQ(t.processes.size(), 1u);
    EXPECT_EQ(t.processes[0].nProcessId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(StartOf(t.processes[0].nStartTimeLow, t.processes[0].nStartTimeHigh),
              tool.Identity().nStartTime);
    EXPECT_STREQ(t.processes[0].szProcessName, tool.Identity().szName);
    EXPECT_TRUE(tool.ExistDebugTool());
    tool.UnregisterDebugTool();
    EXPECT_FALSE(tool.ExistDebugTool()) << "no holder left: no table, no tool";
}

// A debug tool killed with SIGKILL leaves its record; the next participant finds the process
// ended (zombie or reaped) and clears it.
TEST_F(DebugRegistry, RecordOfAKilledToolIsFoundDeadAndCleared) {
    for (bool bReap : {false, true}) {
        SCOPED_TRACE(bReap ? "reaped" : "zombie");
        CDebugRegistry owner;  // keeps the table while the peer dies
        ASSERT_EQ(owner.RegisterDebugTool(), ZT_OK);
        ChildProcess tool;
        StartPeer(tool, {"tool", kDebugShareName});
        Table t;
        ASSERT_TRUE(ReadTable(&t));
        ASSERT_EQ(t.processes.size(), 2u);
        const uint32_t peerPid = static_cast<uint32_t>(tool.Pid());
        tool.Kill(SIGKILL);
        if (bReap) {
            tool.Wait();
        } else {
            siginfo_t info;
            ASSERT_EQ(waitid(P_PID, static_cast<id_t>(tool.Pid()), &info, WEXITED | WNOWAIT), 0);
        }
        tessaro_test::LogCapture log;
        EXPECT_TRUE(owner.ExistDebugTool()) << "this process is still a live tool";
        ASSERT_TRUE(ReadTable(&t));
        ASSERT_EQ(t.processes.size(), 1u);
        EXPECT_EQ(t.processes[0].nProcessId, static_cast<uint32_t>(getpid()));
        EXPECT_NE(t.processes[0].nProcessId, peerPid);
        EXPECT_EQ(log.Count("bExistDebugTool delete invalid szProcessName [ipc_peer] nProcessID[" +
                            std::to_string(peerPid) + "]."),
                  1u);
        owner.UnregisterDebugTool();
    }
}

// The id alone names no process: a record with this process's id but another start time (a
// process that had the id before) is dead, and so are records whose start time was copied
// under another id.
TEST_F(DebugRegistry, IdentityIsIdAndStartTimeNotIdAndName) {
    CDebugRegistry tool;
    ASSERT_EQ(tool.RegisterDebugTool(), ZT_OK);
    Table t;
    ASSERT_TRUE(ReadTable(&t));
    DebugProcessRecord stale = t.processes[0];
    stale.nStartTimeLow += 1;
    DebugProcessRecord otherId = t.processes[0];
    otherId.nProcessId = 1;  // init: alive, same name copied, start time not its own
    t.processes = {stale, otherId};
    ASSERT_TRUE(WriteTable(t));
    EXPECT_FALSE(tool.ExistDebugTool());
    ASSERT_TRUE(ReadTable(&t));
    EXPECT_TRUE(t.processes.empty()) << "all dead records are dropped and written back";
    // Registering again puts the live record back.
    ASSERT_EQ(tool.RegisterDebugTool(), ZT_OK);
    EXPECT_TRUE(tool.ExistDebugTool());
}

// The whole camera path across three programs: an owner publishes, this tool claims, a second
// tool is refused while the first lives, the owner's death is seen and its record taken over.
TEST_F(DebugRegistry, CameraPublishedClaimedAndTakenOverAcrossProcesses) {
    CDebugRegistry tool;
    ASSERT_EQ(tool.RegisterDebugTool(), ZT_OK);
    ChildProcess owner;
    StartPeer(owner, {"owner", kDebugShareName, "1", "SN-7"});
    Table t;
    ASSERT_TRUE(ReadTable(&t));
    ASSERT_EQ(t.cameras.size(), 1u);
    EXPECT_EQ(t.cameras[0].nDevType, kGigE);
    EXPECT_STREQ(t.cameras[0].szSerialNum, "SN-7");
    EXPECT_EQ(t.cameras[0].nCtrlProcessId, static_cast<uint32_t>(owner.Pid()));
    EXPECT_STREQ(t.cameras[0].szCtrlProcessName, "ipc_peer");
    EXPECT_EQ(t.cameras[0].nDebugProcessId, 0u);

    EXPECT_FALSE(tool.ClaimCamera("SN-8")) << "no such camera";
    ASSERT_TRUE(tool.ClaimCamera("SN-7"));
    EXPECT_TRUE(tool.ExistOwner("SN-7"));
    {
        ChildProcess second;
        StartPeer(second, {"claim", kDebugShareName, "SN-7"}, "claimed 0");
    }
    ASSERT_TRUE(ReadTable(&t));
    EXPECT_EQ(t.cameras[0].nDebugProcessId, static_cast<uint32_t>(getpid()));

    owner.Kill(SIGKILL);
    owner.Wait();
    EXPECT_FALSE(tool.ExistOwner("SN-7"));
    EXPECT_FALSE(tool.ClaimCamera("SN-7")) << "a camera whose owner ended cannot be claimed";

    // This process opens the camera next: it takes the record over, whole name field included.
    CDebugRegistry newOwner;
    ASSERT_EQ(newOwner.UpdateCameraInfo(kGigE, "SN-7", false), ZT_OK);
    ASSERT_TRUE(ReadTable(&t));
    ASSERT_EQ(t.cameras.size(), 1u);
    EXPECT_EQ(t.cameras[0].nCtrlProcessId, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(StartOf(t.cameras[0].nCtrlStartTimeLow, t.cameras[0].nCtrlStartTimeHigh),
              newOwner.Identity().nStartTime);
    EXPECT_STREQ(t.cameras[0].szCtrlProcessName, newOwner.Identity().szName);
    size_t n = strlen(t.cameras[0].szCtrlProcessName);
    for (size_t i = n; i < kDebugNameSize; ++i)
        ASSERT_EQ(t.cameras[0].szCtrlProcessName[i], 0) << i;
    EXPECT_EQ(t.cameras[0].nDebugProcessId, static_cast<uint32_t>(getpid()))
        << "a live claim stays";
    EXPECT_TRUE(tool.ExistOwner("SN-7"));
}

TEST_F(DebugRegistry, ReleaseAndRemoveTouchOnlyTheCallersOwnEntries) {
    CDebugRegistry tool;
    ASSERT_EQ(tool.RegisterDebugTool(), ZT_OK);
    ChildProcess owner, otherTool;
    StartPeer(owner, {"owner", kDebugShareName, "1", "A"});
    StartPeer(otherTool, {"claim", kDebugShareName, "A"}, "claimed 1");
    EXPECT_FALSE(tool.ReleaseCamera("A")) << "another tool's claim";
    Table t;
    ASSERT_TRUE(ReadTable(&t));
    EXPECT_EQ(t.cameras[0].nDebugProcessId, static_cast<uint32_t>(otherTool.Pid()));

    // This process publishes the same serial on another transport and on the same one.
    CDebugRegistry self;
    ASSERT_EQ(self.UpdateCameraInfo(4, "A", false), ZT_OK);
    ASSERT_EQ(self.UpdateCameraInfo(kGigE, "B", false), ZT_OK);
    tessaro_test::LogCapture log;
    ASSERT_EQ(self.RemoveCameraInfo(kGigE, "A"), ZT_OK) << "the peer's record is not ours";
    ASSERT_EQ(self.RemoveCameraInfo(4, "A"), ZT_OK);
    ASSERT_TRUE(ReadTable(&t));
    ASSERT_EQ(t.cameras.size(), 2u);
    EXPECT_EQ(t.cameras[0].nCtrlProcessId, static_cast<uint32_t>(owner.Pid()));
    EXPECT_STREQ(t.cameras[1].szSerialNum, "B");
    EXPECT_EQ(log.Count("nDevType[4]  szSerialNum[A] close ,delete it from list."), 1u);

    otherTool.Kill(SIGKILL);
    otherTool.Wait();
    ASSERT_TRUE(tool.ClaimCamera("A")) << "a dead tool's claim is free again";
    ASSERT_TRUE(tool.ReleaseCamera("A"));
    ASSERT_TRUE(ReadTable(&t));
    EXPECT_EQ(t.cameras[0].nDebugProcessId, 0u);
    for (char c : t.cameras[0].szDebugProcessName)
        ASSERT_EQ(c, 0);
}

TEST_F(DebugRegistry, StatusesWithoutATableAndForBadSerials) {
    CDebugRegistry reg;
    EXPECT_EQ(reg.UpdateCameraInfo(kGigE, "X", false), ZT_E_NO_RESOURCE);
    EXPECT_EQ(reg.RemoveCameraInfo(kGigE, "X"), ZT_E_NO_RESOURCE);
    EXPECT_FALSE(reg.ExistDebugTool());
    EXPECT_FALSE(reg.ClaimCamera("X"));
    ASSERT_EQ(reg.RegisterDebugTool(), ZT_OK);
    const std::string tooLong(kDebugSerialSize, 'S');  // would be cut and then match another
    EXPECT_EQ(reg.UpdateCameraInfo(kGigE, tooLong.c_str(), false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(reg.UpdateCameraInfo(kGigE, nullptr, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(reg.RemoveCameraInfo(kGigE, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_FALSE(reg.ClaimCamera(nullptr));
    EXPECT_FALSE(reg.ReleaseCamera(tooLong.c_str()));
    EXPECT_FALSE(reg.ExistOwner(nullptr));
    Table t;
    ASSERT_TRUE(ReadTable(&t));
    EXPECT_TRUE(t.cameras.empty());
}

// Two records of one camera (type and serial) are both brought up to date; with the debug flag
// the caller also enters itself as their debugging process.
TEST_F(DebugRegistry, UpdateReachesEveryMatchingRecord) {
    CDebugRegistry reg;
    ASSERT_EQ(reg.RegisterDebugTool(), ZT_OK);
    Table t;
    DebugCameraRecord dead = {};
    dead.nDevType = kGigE;
    strcpy(dead.szSerialNum, "D");
    dead.nCtrlProcessId = 1;  // alive, but not with this start time
    strcpy(dead.szCtrlProcessName, "a-much-longer-executable-name-than-ours-for-sure");
    t.cameras = {dead, dead};
    ASSERT_TRUE(WriteTable(t));
    ASSERT_EQ(reg.UpdateCameraInfo(kGigE, "D", true), ZT_OK);
    ASSERT_TRUE(ReadTable(&t));
    ASSERT_EQ(t.cameras.size(), 2u);
    for (const DebugCameraRecord& rec : t.cameras) {
        EXPECT_EQ(rec.nCtrlProcessId, static_cast<uint32_t>(getpid()));
        EXPECT_STREQ(rec.szCtrlProcessName, reg.Identity().szName);
        EXPECT_EQ(rec.nDebugProcessId, static_cast<uint32_t>(getpid()));
    }
}
