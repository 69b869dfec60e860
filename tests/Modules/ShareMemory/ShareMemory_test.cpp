/*
 * Tests the shared table below the registry: a file with a process region and a camera region,
 * reached through handles and guarded by a lock between processes. The usual path is to create or
 * open a handle, lock it, read or write both regions, unlock and destroy. The tests check who
 * keeps the table alive, which arguments, sizes and file contents are refused, and what becomes of
 * the lock when its holder hangs, dies or is destroyed. Forked children and the separate ipc_peer
 * program play the other participants.
 */
#include "Modules/ShareMemory/ShareMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "Modules/Base/Common.h"
#include "Modules/Base/IpcDirectory.h"
#include "Modules/Base/IpcFileLock.h"
#include "Modules/ShareMemory/DebugShareLayout.h"
#include "kit/IpcTestKit.h"

using namespace nsTessaro;
using tessaro_test::ChildProcess;

namespace {

const std::string kPeer = std::string(TESSARO_BIN_DIR) + "/ipc_peer";

// Both regions' buffers of one read or write.
struct Regions {
    // The ZT_SM_DATA made from these buffers only points into them, so the Regions object must
    // outlive it.
    std::vector<uint8_t> process = std::vector<uint8_t>(kDebugRegionBufferSize);
    std::vector<uint8_t> camera = std::vector<uint8_t>(kDebugRegionBufferSize);
    ZT_SM_DATA ForRead() {
        // For a read the sizes are capacities; the call fills in the lengths found.
        return {process.data(), kDebugRegionBufferSize, 0,
                camera.data(),  kDebugRegionBufferSize, 0};
    }
    ZT_SM_DATA ForWrite(uint32_t nProcess, uint32_t nCamera) {
        // For a write the sizes are the bytes to store, and 0 leaves that region empty.
        return {process.data(), nProcess, 0, camera.data(), nCamera, 0};
    }
};

class ShareMemory : public tessaro_test::IpcDirTest {
  protected:
    std::string TableFile() const { return IpcDir() + "/" + kDebugShareName; }

    // Writes `nRecords` process records with ids 1.. under the lock.
    void WriteProcessRecords(ZT_SM_HANDLE h, uint32_t nRecords) {
        // A write replaces both regions, so this also drops any camera records. A failed ASSERT
        // leaves only this helper, not the calling test.
        Regions r;
        for (uint32_t i = 0; i < nRecords; ++i) {
            DebugProcessRecord rec = {};
            rec.nProcessId = i + 1;
            memcpy(r.process.data() + i * sizeof(rec), &rec, sizeof(rec));
        }
        ZT_SM_DATA d = r.ForWrite(nRecords * sizeof(DebugProcessRecord), 0);
        ASSERT_EQ(ZT_SM_Lock(h), ZT_SM_OK);
        ASSERT_EQ(ZT_SM_Write(h, &d), ZT_SM_OK);
        ASSERT_EQ(ZT_SM_UnLock(h), ZT_SM_OK);
    }

    // EXPECT is used because ASSERT needs a function that returns void.
    uint32_t ProcessRecordCount(ZT_SM_HANDLE h) {
        Regions r;
        ZT_SM_DATA d = r.ForRead();
        EXPECT_EQ(ZT_SM_Lock(h), ZT_SM_OK);
        EXPECT_EQ(ZT_SM_Read(h, &d), ZT_SM_OK);
        EXPECT_EQ(ZT_SM_UnLock(h), ZT_SM_OK);
        return d.nRegion1LengthOut / sizeof(DebugProcessRecord);
    }
};

}  // namespace

TEST_F(ShareMemory, TableIsASparsePrivateFileOfTheFullSize) {
    ZT_SM_HANDLE h = nullptr;
    ASSERT_EQ(ZT_SM_CreateServer(&h, kDebugShareName), ZT_SM_OK);
    ASSERT_NE(h, nullptr);
    WriteProcessRecords(h, 3);
    struct stat st;
    ASSERT_EQ(stat(TableFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, static_cast<off_t>(kDebugShareSize));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // st_blocks counts units of 512 bytes. The file has its full length but must occupy less than
    // 1 MiB, which holds only while unwritten pages stay holes.
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 1u << 20)
        << "the table must never be touched whole";
    EXPECT_EQ(ZT_SM_DestoryServer(h), ZT_SM_OK);
}

// "No table" means "no debug tool": a file that no creator holds cannot be opened.
TEST_F(ShareMemory, OpenOnlyWhileACreatorHoldsTheTable) {
    ZT_SM_HANDLE h = nullptr;
    EXPECT_EQ(ZT_SM_OpenServer(&h, kDebugShareName), ZT_SM_ERROR);
    EXPECT_EQ(h, nullptr);

    ZT_SM_HANDLE creator = nullptr;
    ASSERT_EQ(ZT_SM_CreateServer(&creator, kDebugShareName), ZT_SM_OK);
    WriteProcessRecords(creator, 2);
    ASSERT_EQ(ZT_SM_OpenServer(&h, kDebugShareName), ZT_SM_OK);
    EXPECT_EQ(ProcessRecordCount(h), 2u) << "an opener sees what the creator wrote";
    ZT_SM_DestoryServer(h);

    // A second creator joins without clearing anything.
    ZT_SM_HANDLE second = nullptr;
    ASSERT_EQ(ZT_SM_CreateServer(&second, kDebugShareName), ZT_SM_OK);
    EXPECT_EQ(ProcessRecordCount(second), 2u);
    // The first creator leaves while the second stays; the table must not depend on who came
    // first.
    ZT_SM_DestoryServer(creator);
    ASSERT_EQ(ZT_SM_OpenServer(&h, kDebugShareName), ZT_SM_OK)
        << "the second creator still holds it";
    ZT_SM_DestoryServer(h);
    ZT_SM_DestoryServer(second);

    // The file may still be there, but what counts is a living holder, not the file's existence.
    EXPECT_EQ(ZT_SM_OpenServer(&h, kDebugShareName), ZT_SM_ERROR) << "left behind, no holder";
    // The next first holder starts from an empty table.
    ASSERT_EQ(ZT_SM_CreateServer(&creator, kDebugShareName), ZT_SM_OK);
    EXPECT_EQ(ProcessRecordCount(creator), 0u);
    ZT_SM_DestoryServer(creator);
}

TEST_F(ShareMemory, ArgumentsAndNamesRefused) {
    ZT_SM_HANDLE h = nullptr;
    EXPECT_EQ(ZT_SM_CreateServer(nullptr, kDebugShareName), ZT_SM_ERROR);
    // A name becomes a file name in the IPC directory, so empty names and those with path parts
    // are refused. The cast gives the list one element type; a bare nullptr would not compile
    // beside the strings.
    for (const char* bad : {static_cast<const char*>(nullptr), "", "..", "../x", "a/b"}) {
        EXPECT_EQ(ZT_SM_CreateServer(&h, bad), ZT_SM_ERROR);
        EXPECT_EQ(ZT_SM_OpenServer(&h, bad), ZT_SM_ERROR);
    }
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(ZT_SM_Lock(nullptr), ZT_SM_ERROR);
    EXPECT_EQ(ZT_SM_UnLock(nullptr), ZT_SM_ERROR);
    EXPECT_EQ(ZT_SM_DestoryServer(nullptr), ZT_SM_ERROR);
    // A table file planted as a symbolic link is not followed.
    ASSERT_EQ(mkdir(IpcDir().c_str(), 0700), 0);
    // The link's target does not exist. Had creation followed the link, it would have made the
    // target, which the last check would find.
    ASSERT_EQ(symlink(tmp.File("target").c_str(), TableFile().c_str()), 0);
    EXPECT_EQ(ZT_SM_CreateServer(&h, kDebugShareName), ZT_SM_ERROR);
    EXPECT_FALSE(tessaro_test::TempDir::Exists(tmp.File("target")));
}

TEST_F(ShareMemory, ReadAndWriteBounds) {
    ZT_SM_HANDLE h = nullptr;
    ASSERT_EQ(ZT_SM_CreateServer(&h, kDebugShareName), ZT_SM_OK);
    WriteProcessRecords(h, 4);
    Regions r;
    ZT_SM_DATA d = r.ForRead();
    // Reading needs the lock on this very handle, and a handle cannot take it twice.
    EXPECT_EQ(ZT_SM_Read(h, &d), ZT_SM_ERROR) << "read without the lock";
    ASSERT_EQ(ZT_SM_Lock(h), ZT_SM_OK);
    EXPECT_EQ(ZT_SM_Lock(h), ZT_SM_ERROR) << "the handle holds it already";

    // Room for three of four records: the call reports the full length needed, so a caller can
    // size its buffer and try again.
    d.nRegion1Size = 3 * sizeof(DebugProcessRecord);
    EXPECT_EQ(ZT_SM_Read(h, &d), ZT_SM_BUFFER_SMALL);
    EXPECT_EQ(d.nRegion1LengthOut, 4 * sizeof(DebugProcessRecord));

    // A camera region larger than its buffer.
    ZT_SM_DATA w = r.ForWrite(0, 2 * sizeof(DebugCameraRecord));
    ASSERT_EQ(ZT_SM_Write(h, &w), ZT_SM_OK);
    d = r.ForRead();
    // Unlike the process region, a camera buffer that is too small gives a plain error.
    d.nRegion2Size = sizeof(DebugCameraRecord);
    EXPECT_EQ(ZT_SM_Read(h, &d), ZT_SM_ERROR);

    d = r.ForRead();
    d.pRegion1 = nullptr;
    EXPECT_EQ(ZT_SM_Read(h, &d), ZT_SM_ERROR);
    d = r.ForRead();
    d.nRegion2Size = 0;
    EXPECT_EQ(ZT_SM_Read(h, &d), ZT_SM_ERROR);
    EXPECT_EQ(ZT_SM_Read(h, nullptr), ZT_SM_ERROR);

    // Writes of part records or past the table change nothing.
    std::vector<uint8_t> big(kDebugShareSize);
    // In turn: 100 bytes are no whole 276-byte record, 605 is one more than a 604-byte record, the
    // third is whole records but too many for the table, and the last has a length without a
    // buffer.
    const ZT_SM_DATA badWrites[] = {
        {r.process.data(), 100, 0, r.camera.data(), 0, 0},
        {r.process.data(), 0, 0, r.camera.data(), 605, 0},
        {big.data(), static_cast<uint32_t>(kDebugShareSize / 276 * 276), 0, r.camera.data(), 0, 0},
        {nullptr, 276, 0, r.camera.data(), 0, 0},
    };
    for (const ZT_SM_DATA& bad : badWrites)
        EXPECT_EQ(ZT_SM_Write(h, &bad), ZT_SM_ERROR);
    d = r.ForRead();
    ASSERT_EQ(ZT_SM_Read(h, &d), ZT_SM_OK);
    // Still the state of the last good write, which emptied the process region and stored two
    // cameras.
    EXPECT_EQ(d.nRegion1LengthOut, 0u);
    EXPECT_EQ(d.nRegion2LengthOut, 2 * sizeof(DebugCameraRecord));
    ASSERT_EQ(ZT_SM_UnLock(h), ZT_SM_OK);
    ZT_SM_DestoryServer(h);
}

// Lengths in the file come from other processes: a table whose header does not describe whole
// records inside the table is refused, never copied from.
TEST_F(ShareMemory, CorruptHeaderIsRefused) {
    ZT_SM_HANDLE h = nullptr;
    ASSERT_EQ(ZT_SM_CreateServer(&h, kDebugShareName), ZT_SM_OK);
    int fd = open(TableFile().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // 277 and 603 are one byte off a whole record. The third length, 4294967100, is the largest
    // multiple of 276 in 32 bits, so only a bounds check catches it, and a 32-bit sum with an
    // offset could wrap. The last pair is whole records too, but 67,280,000 bytes together.
    const uint32_t headers[][2] = {
        {277, 0}, {0, 603}, {0xFFFFFFFF / 276 * 276, 0}, {276 * 200000, 604 * 20000}};
    Regions r;
    for (const auto& lengths : headers) {
        // Writes both lengths at offset 4, straight into the file and past the API, as a faulty
        // process could.
        ASSERT_EQ(pwrite(fd, lengths, sizeof(lengths), 4), static_cast<ssize_t>(sizeof(lengths)));
        ZT_SM_DATA d = r.ForRead();
        ASSERT_EQ(ZT_SM_Lock(h), ZT_SM_OK);
        EXPECT_EQ(ZT_SM_Read(h, &d), ZT_SM_ERROR) << lengths[0] << " " << lengths[1];
        ZT_SM_UnLock(h);
    }
    close(fd);
    ZT_SM_DestoryServer(h);
}

// A holder that hangs cannot freeze the others: the wait ends with a status. Its death, even by
// SIGKILL, frees the lock at once.
TEST_F(ShareMemory, LockWaitIsBoundedAndAKilledHolderReleasesIt) {
    ZT_SM_HANDLE h = nullptr;
    ASSERT_EQ(ZT_SM_CreateServer(&h, kDebugShareName), ZT_SM_OK);
    ChildProcess holder;
    // The child takes the lock file itself, without a table handle, and never gives it back. It
    // reports only once it has the lock, so the timing below cannot start too early.
    ASSERT_TRUE(holder.Fork([](int ready) {
        CIpcDirectory dir;
        CIpcFileLock lock;
        if (dir.Open() != ZT_OK || lock.Lock(dir, kDebugShareLockName, 0) != ZT_OK)
            return 1;
        if (write(ready, "held\n", 5) != 5)
            return 2;
        // pause returns after a handled signal, hence the loop.
        for (;;)
            pause();
    }));
    ASSERT_EQ(holder.WaitReady(), "held");

    double start = GetHighResTimeMs();
    EXPECT_EQ(ZT_SM_Lock(h), ZT_SM_TIMEOUT);
    double waited = GetHighResTimeMs() - start;
    // The lower bound allows 1 ms for clock differences, the upper one 1.5 s for a busy machine.
    EXPECT_GE(waited, kDebugShareLockWaitMs - 1.0);
    EXPECT_LT(waited, kDebugShareLockWaitMs + 1500.0);

    holder.Kill(SIGKILL);
    // Waits until the child has really ended; only then must its lock be free.
    holder.Wait();
    start = GetHighResTimeMs();
    EXPECT_EQ(ZT_SM_Lock(h), ZT_SM_OK);
    EXPECT_LT(GetHighResTimeMs() - start, 500.0);
    EXPECT_EQ(ZT_SM_UnLock(h), ZT_SM_OK);
    ZT_SM_DestoryServer(h);
}

// Destroying a handle that still holds the lock releases it for the next one.
TEST_F(ShareMemory, DestroyReleasesAHeldLock) {
    ZT_SM_HANDLE a = nullptr, b = nullptr;
    ASSERT_EQ(ZT_SM_CreateServer(&a, kDebugShareName), ZT_SM_OK);
    ASSERT_EQ(ZT_SM_OpenServer(&b, kDebugShareName), ZT_SM_OK);
    // The handle is destroyed without an unlock; the time limit below shows that the other handle
    // gets the lock without sitting out a wait.
    ASSERT_EQ(ZT_SM_Lock(b), ZT_SM_OK);
    ZT_SM_DestoryServer(b);
    double start = GetHighResTimeMs();
    EXPECT_EQ(ZT_SM_Lock(a), ZT_SM_OK);
    EXPECT_LT(GetHighResTimeMs() - start, 500.0);
    ZT_SM_UnLock(a);
    ZT_SM_DestoryServer(a);
}

// The table as another program sees it: what one process writes, a second one reads.
TEST_F(ShareMemory, SeenFromASecondProgram) {
    ChildProcess tool;
    ASSERT_TRUE(tool.Exec(kPeer, {"tool", kDebugShareName}));
    // The peer reports ready only after registering, so its record is in the table before it is
    // opened here.
    ASSERT_EQ(tool.WaitReady(), "ready");
    ZT_SM_HANDLE h = nullptr;
    ASSERT_EQ(ZT_SM_OpenServer(&h, kDebugShareName), ZT_SM_OK) << "the peer holds the table";
    Regions r;
    ZT_SM_DATA d = r.ForRead();
    ASSERT_EQ(ZT_SM_Lock(h), ZT_SM_OK);
    ASSERT_EQ(ZT_SM_Read(h, &d), ZT_SM_OK);
    ZT_SM_UnLock(h);
    ASSERT_EQ(d.nRegion1LengthOut, sizeof(DebugProcessRecord));
    DebugProcessRecord rec;
    memcpy(&rec, r.process.data(), sizeof(rec));
    EXPECT_EQ(rec.nProcessId, static_cast<uint32_t>(tool.Pid()));
    EXPECT_STREQ(rec.szProcessName, "ipc_peer");
    uint64_t start = 0;
    ASSERT_TRUE(GetProcessStartTime(rec.nProcessId, &start));
    // The 64-bit start time is stored as two halves: high 1 and low 5 stand for 4294967301. It
    // must equal what the system reports for that process id.
    EXPECT_EQ((static_cast<uint64_t>(rec.nStartTimeHigh) << 32) | rec.nStartTimeLow, start);
    ZT_SM_DestoryServer(h);

    // The peer ends by itself and returns 0 if it had registered; with it goes the table's only
    // holder.
    tool.Release();
    EXPECT_EQ(tool.Wait(), 0);
    EXPECT_EQ(ZT_SM_OpenServer(&h, kDebugShareName), ZT_SM_ERROR) << "its holder ended";
}
