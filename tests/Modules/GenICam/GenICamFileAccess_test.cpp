// Device file access through the facade over the simulated camera: files of sizes around every
// block boundary moved both ways byte for byte in the blocks of the plan, the refusals and
// their log lines, a caller buffer too small, failed reads that leave the local file as it
// was, devices that give or take fewer bytes than asked, and a mode that does nothing.
#include <dirent.h>
#include <grp.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "GenICamFixture.h"
#include "kit/TempDir.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

using Blocks = std::vector<std::pair<uint64_t, uint64_t>>;

// The blocks a transfer of s bytes must make, in order.
Blocks Plan(uint64_t s) {
    // Splits s into n full blocks and a rest r. The general rule is n blocks of 1056 and one of r;
    // the branches below handle rests that would leave 1 to 4 bytes beyond a multiple of 536.
    const uint64_t n = s / 1056, r = s % 1056;
    Blocks plan;
    if (n == 0) {
        // Without a full block ahead, the single block itself is divided: 538 becomes 532 bytes at
        // 0 and 6 bytes at 532, so the second part has 5 to 8 bytes.
        if (r >= 537 && r <= 540)
            return {{0, 532}, {532, r - 532}};
        // Sizes of 1 to 4 also end up here, since there is no earlier block to borrow from. A size
        // of 0 gives one block of length 0.
        return {{0, r}};
    }
    // True for r from 1 to 4 and from 537 to 540. A rest of 0 or 536 gives a remainder of 0 and
    // needs no split.
    const bool split = r % 536 >= 1 && r % 536 <= 4;
    for (uint64_t i = 0; i < (split ? n - 1 : n); ++i)
        plan.push_back({1056 * i, 1056});
    // The last full block gives up 4 bytes to the rest. For 2114, n is 2 and r is 2: the blocks
    // are 1056 at 0, 1052 at 1056 and 6 at 2108, which add up to 2114.
    if (split) {
        plan.push_back({1056 * (n - 1), 1052});
        plan.push_back({1056 * n - 4, r + 4});
    } else if (r > 0) {
        plan.push_back({1056 * n, r});
    }
    return plan;
}

// i * 31 alone repeats after 256 bytes; i / 256 adds one more for each further 256. With seed 0,
// byte 0 is 0 and byte 256 is 1, so a block stored at a wrong multiple of 1056 within these sizes
// does not go unnoticed.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i)
        v[i] = static_cast<uint8_t>((i * 31 + i / 256 + seed) & 0xFF);
    return v;
}

// A file that is missing or cannot be opened gives an empty vector, just like an empty file. Tests
// that must tell these apart also ask TempDir::Exists.
std::vector<uint8_t> ReadLocal(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// Truncates an existing file in place, so its permission bits stay and none of its old bytes
// remain.
void WriteLocal(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
}

// Sorted because readdir promises no order; a directory that cannot be opened gives an empty list.
std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Reads a big-endian register value, so the bytes 00 00 04 20 give 1056. It needs at least four
// bytes. The casts come before the shifts because a uint8_t would be promoted to signed int, which
// a shift by 24 can overflow.
uint32_t BE32(const std::vector<uint8_t>& b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

class FileAccess : public GenICamSimTest {
  protected:
    void SetUp() override { Open(); }

    // The (offset, length) pairs the transfers since the last Clear wrote to the device.
    Blocks JournalBlocks() {
        // Remembers the latest offset written and closes a pair at each write to the length
        // register. This relies on the offset being written before its length; a length with no
        // offset write before it in the journal is paired with offset 0.
        const uint32_t offsetReg = Reg("FileAccessOffset"), lengthReg = Reg("FileAccessLength");
        Blocks blocks;
        uint64_t offset = 0;
        for (const SimCamPort::Write& w : port.Writes()) {
            if (w.address == offsetReg)
                offset = BE32(w.bytes);
            if (w.address == lengthReg)
                blocks.push_back({offset, BE32(w.bytes)});
        }
        return blocks;
    }
    // After a failed transfer the query returns that transfer's error but still fills the
    // counters, so callers name the status they expect and can check the numbers too.
    ZT_TS_FILE_ACCESS_PROGRESS Progress(uint32_t expectedStatus = ZT_OK) {
        ZT_TS_FILE_ACCESS_PROGRESS p{-1, -1};
        EXPECT_EQ(genicam.GetFileAccessProgress(&p), expectedStatus);
        return p;
    }
    // Asks the camera itself, not the facade, so the comparison does not depend on the read path
    // under test and adds nothing to the port's journal.
    std::vector<uint8_t> DeviceFile(const char* name) {
        std::vector<uint8_t> v;
        EXPECT_EQ(camera.fileContents(name, &v), ZT_OK);
        return v;
    }

    TempDir tmp;
};

// Sizes at and around every boundary of the plan.
std::vector<uint64_t> BoundarySizes() {
    // The fixed sizes include neighbours of the split rule: 1592 and 1597 have rests of 536 and
    // 541, just outside 537 to 540, while 3 * 1056 + 2 falls inside the other split range.
    std::vector<uint64_t> sizes = {
        1,    4,   5, 100, 1052, 1060, 1592, 1597, 2 * 1056 + 536, 3 * 1056 + 2, 3 * 1056 + 600,
        5000, 9000};
    // Covers 537 to 540, where a single block is divided, with sizes on both sides that are not.
    for (uint64_t s = 531; s <= 541; ++s)
        sizes.push_back(s);
    for (uint64_t s = 1055; s <= 1057; ++s)
        sizes.push_back(s);
    // The same rests after one full block: 1593 becomes 1052 bytes at 0 and 541 bytes at 1052.
    for (uint64_t s = 1056 + 537; s <= 1056 + 540; ++s)
        sizes.push_back(s);
    // From 2108 to 2116: one full block with a large rest, exactly two blocks, and two blocks with
    // rests of 1 to 4 that force the split.
    for (uint64_t s = 2 * 1056 - 4; s <= 2 * 1056 + 4; ++s)
        sizes.push_back(s);
    return sizes;
}

TEST_F(FileAccess, BufferTransfersOfEverySizeMoveEveryByteInThePlannedBlocks) {
    for (uint64_t size : BoundarySizes()) {
        SCOPED_TRACE(size);
        const std::vector<uint8_t> data = Pattern(size, static_cast<uint8_t>(size));
        // The record takes a writable pointer, so the transfer gets a copy and data stays
        // untouched as the reference.
        std::vector<uint8_t> source = data;
        ZT_TS_FILE_ACCESS_EX w{source.data(), static_cast<uint32_t>(size),
                               static_cast<uint32_t>(size), "UserSet1"};
        // Each transfer starts with an empty journal, because JournalBlocks reads everything
        // written since the last Clear.
        port.Clear();
        ASSERT_EQ(genicam.FileAccessEx(&w, 2), ZT_OK);
        EXPECT_EQ(JournalBlocks(), Plan(size)) << "write blocks";
        EXPECT_EQ(DeviceFile("UserSet1"), data);
        ZT_TS_FILE_ACCESS_PROGRESS p = Progress();
        EXPECT_EQ(p.nCompleted, static_cast<int64_t>(size));
        EXPECT_EQ(p.nTotal, static_cast<int64_t>(size));

        // Sixteen spare bytes filled with 0xEE lie behind the file's size, inside the buffer size
        // given to the call, so a read that writes too far changes them.
        std::vector<uint8_t> back(size + 16, 0xEE);
        ZT_TS_FILE_ACCESS_EX r{back.data(), static_cast<uint32_t>(back.size()), 0, "UserSet1"};
        port.Clear();
        ASSERT_EQ(genicam.FileAccessEx(&r, 1), ZT_OK);
        EXPECT_EQ(JournalBlocks(), Plan(size)) << "read blocks";
        // The length went in as 0 and comes back as the number of bytes read, not as the buffer
        // size.
        EXPECT_EQ(r.nFileBufLen, size);
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + static_cast<long>(size)), data);
        EXPECT_EQ(std::count(back.begin() + static_cast<long>(size), back.end(), 0xEE), 16)
            << "nothing past the file";
        p = Progress();
        EXPECT_EQ(p.nCompleted, static_cast<int64_t>(size));
        EXPECT_EQ(p.nTotal, static_cast<int64_t>(size));
    }
}

TEST_F(FileAccess, LocalFileTransfersOfEverySizeMoveEveryByte) {
    for (uint64_t size : BoundarySizes()) {
        SCOPED_TRACE(size);
        // The seed follows the size, so in general one round's content differs from the next and a
        // file left over from the round before is noticed.
        const std::vector<uint8_t> data = Pattern(size, static_cast<uint8_t>(size * 3));
        const std::string up = tmp.File("up.bin"), down = tmp.File("down.bin");
        WriteLocal(up, data);
        port.Clear();
        ASSERT_EQ(genicam.FileAccess(up.c_str(), "UserSet2", 2), ZT_OK);
        EXPECT_EQ(JournalBlocks(), Plan(size));
        EXPECT_EQ(DeviceFile("UserSet2"), data);

        // Over a longer file of the same name: the result is exactly the device file.
        WriteLocal(down, Pattern(size + 3000, 1));
        port.Clear();
        ASSERT_EQ(genicam.FileAccess(down.c_str(), "UserSet2", 1), ZT_OK);
        EXPECT_EQ(JournalBlocks(), Plan(size));
        EXPECT_EQ(ReadLocal(down), data);
        const ZT_TS_FILE_ACCESS_PROGRESS p = Progress();
        EXPECT_EQ(p.nCompleted, static_cast<int64_t>(size));
        EXPECT_EQ(p.nTotal, static_cast<int64_t>(size));
    }
    // Checked once after the loop, so it covers temporary files left behind by any of the rounds.
    EXPECT_EQ(DirEntries(tmp.Path()), (std::vector<std::string>{"down.bin", "up.bin"}))
        << "no temporary file left";
}

TEST_F(FileAccess, EmptyFiles) {
    ASSERT_EQ(camera.setFileContents("UserSet1", {}), ZT_OK);
    const std::string down = tmp.File("empty.bin");
    port.Clear();
    ASSERT_EQ(genicam.FileAccess(down.c_str(), "UserSet1", 1), ZT_OK);
    EXPECT_TRUE(JournalBlocks().empty()) << "the one zero-length read moves nothing";
    // ReadLocal returns an empty vector for a missing file as well, so the file's existence needs
    // its own check.
    ASSERT_TRUE(TempDir::Exists(down));
    EXPECT_TRUE(ReadLocal(down).empty());
    EXPECT_EQ(Progress().nTotal, 0);

    // Nothing to write: refused before the device is touched.
    WriteLocal(down, {});
    // Ten bytes are put in the device file so that opening it for writing, or emptying it, would
    // show in the last check.
    ASSERT_EQ(camera.setFileContents("UserSet2", Pattern(10, 0)), ZT_OK);
    LogCapture capture;
    port.Clear();
    EXPECT_EQ(genicam.FileAccess(down.c_str(), "UserSet2", 2), ZT_E_FILE);
    EXPECT_TRUE(capture.Contains("file size is 0, [" + down + "]"));
    uint8_t one = 0;
    // One byte of room but a length of 0. The buffer call refuses this as a bad parameter, while
    // the empty local file above is a file error.
    ZT_TS_FILE_ACCESS_EX none{&one, 1, 0, "UserSet2"};
    EXPECT_EQ(genicam.FileAccessEx(&none, 2), ZT_E_INVALID_PARAM);
    // No register was written by either call, so the device file was not even opened.
    EXPECT_TRUE(port.Writes().empty());
    EXPECT_EQ(DeviceFile("UserSet2"), Pattern(10, 0));
}

TEST_F(FileAccess, RefusalsComeFirstAndAreLogged) {
    uint8_t buf[8] = {};
    // One refused call with its expected status and a piece of the log line it must leave. The
    // calls are stored as lambdas so that they run inside the loop, under a fresh log capture.
    struct Case {
        const char* what;
        std::function<uint32_t()> call;
        uint32_t status;
        std::string line;
    };
    const std::string local = tmp.File("x.bin");
    // The fields are buffer, buffer size, data length and device file name. Each record breaks one
    // of them and leaves the rest valid, so the refusal can be put down to that one field.
    ZT_TS_FILE_ACCESS_EX noBuf{nullptr, 8, 8, "UserSet1"};
    ZT_TS_FILE_ACCESS_EX noName{buf, 8, 8, nullptr};
    ZT_TS_FILE_ACCESS_EX emptyName{buf, 8, 8, ""};
    ZT_TS_FILE_ACCESS_EX tooLong{buf, 8, 9, "UserSet1"};
    // Null arguments produce the short FileName[null] line, while empty ones produce the line with
    // names and mode. A directory as the local path gives ZT_E_FILE when it is the source and
    // ZT_E_NO_RESOURCE when it is the target. The lambdas capture by reference, so the records
    // above must stay alive until the loop has run.
    const std::vector<Case> cases = {
        {"null user name", [&] { return genicam.FileAccess(nullptr, "UserSet1", 1); },
         ZT_E_INVALID_PARAM, "FileName[null], Ret[0x80000004]"},
        {"null device name", [&] { return genicam.FileAccess(local.c_str(), nullptr, 2); },
         ZT_E_INVALID_PARAM, "FileName[null], Ret[0x80000004]"},
        {"empty device name", [&] { return genicam.FileAccess(local.c_str(), "", 1); },
         ZT_E_INVALID_PARAM,
         "UserFileName[" + local + "], DevFileName[], Mode[1], Ret[0x80000004]"},
        {"empty user name", [&] { return genicam.FileAccess("", "UserSet1", 2); },
         ZT_E_INVALID_PARAM, "UserFileName[], DevFileName[UserSet1], Mode[2], Ret[0x80000004]"},
        {"null record", [&] { return genicam.FileAccessEx(nullptr, 1); }, ZT_E_INVALID_PARAM,
         "FileName[null], Ret[0x80000004]"},
        {"null buffer", [&] { return genicam.FileAccessEx(&noBuf, 1); }, ZT_E_INVALID_PARAM,
         "FileName[null], Ret[0x80000004]"},
        {"null buffer name", [&] { return genicam.FileAccessEx(&noName, 2); }, ZT_E_INVALID_PARAM,
         "FileName[null], Ret[0x80000004]"},
        {"empty buffer name", [&] { return genicam.FileAccessEx(&emptyName, 2); },
         ZT_E_INVALID_PARAM, "pFileBufSize[8] Mode[2], Ret[0x80000004]"},
        {"length beyond the buffer", [&] { return genicam.FileAccessEx(&tooLong, 2); },
         ZT_E_INVALID_PARAM, "FileBufLen[9] larger than FileBufSize[8]"},
        {"unknown device file", [&] { return genicam.FileAccess(local.c_str(), "NoSuchFile", 1); },
         ZT_E_INVALID_PARAM,
         "UserFileName[" + local + "], DevFileName[NoSuchFile], Mode[1], Ret[0x80000004]"},
        {"missing local file",
         [&] { return genicam.FileAccess(tmp.File("none").c_str(), "UserSet1", 2); }, ZT_E_FILE,
         "open file [" + tmp.File("none") + "]failed"},
        {"local directory", [&] { return genicam.FileAccess(tmp.Path().c_str(), "UserSet1", 2); },
         ZT_E_FILE, "open file [" + tmp.Path() + "]failed"},
        {"read into a directory",
         [&] { return genicam.FileAccess(tmp.Path().c_str(), "Firmware", 1); }, ZT_E_NO_RESOURCE,
         "open file failed"},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a line logged by an earlier case from satisfying this
        // one; several cases expect the same text.
        LogCapture capture;
        EXPECT_EQ(c.call(), c.status) << c.what;
        EXPECT_TRUE(capture.Contains(c.line)) << c.what;
    }
    // UserSet1 has had no content written in this test, so it must still be empty.
    EXPECT_EQ(DeviceFile("UserSet1"), std::vector<uint8_t>())
        << "no refusal reached the device file";
    // The unknown device file case is a read into this path, so a local file created too early
    // would be found here.
    EXPECT_FALSE(TempDir::Exists(local)) << "a refused read creates no file";

    // Closed or never loaded: the state line with 0x80000003, after the argument checks.
    genicam.SetDeviceClosed();
    LogCapture capture;
    EXPECT_EQ(genicam.FileAccess(local.c_str(), "UserSet1", 1), ZT_E_BAD_STATE);
    EXPECT_TRUE(capture.Contains("UserFileName[" + local +
                                 "], DevFileName[UserSet1], Mode[1], Ret[0x80000003]"));
    ZT_TS_FILE_ACCESS_EX rec{buf, 8, 8, "UserSet1"};
    EXPECT_EQ(genicam.FileAccessEx(&rec, 1), ZT_E_BAD_STATE);
    EXPECT_TRUE(capture.Contains("pFileBufSize[8] Mode[1], Ret[0x80000003]"));
    ZT_TS_FILE_ACCESS_PROGRESS p{};
    EXPECT_EQ(genicam.GetFileAccessProgress(&p), ZT_E_BAD_STATE);
    EXPECT_TRUE(capture.Contains("XmlParse[null], Ret[0x80000003]"));
    // The device is closed at this point, yet the null pointer is what gets reported: the argument
    // is checked before the state.
    EXPECT_EQ(genicam.GetFileAccessProgress(nullptr), ZT_E_INVALID_PARAM);
    EXPECT_TRUE(capture.Contains("FileAccessProgress[null], Ret[0x80000004]"));
    // An object without a loaded description gives the same state error as one whose device was
    // closed.
    CGenICam never;
    EXPECT_EQ(never.FileAccess(local.c_str(), "UserSet1", 1), ZT_E_BAD_STATE);
    EXPECT_EQ(never.GetFileAccessProgress(&p), ZT_E_BAD_STATE);
}

TEST_F(FileAccess, ModeThreeTouchesNothing) {
    const std::string local = tmp.File("keep.bin");
    WriteLocal(local, Pattern(300, 9));
    const std::vector<uint8_t> before = DeviceFile("Firmware");
    // The counts are taken after the direct look at the device file and right before the calls, so
    // the comparison below covers exactly the three calls.
    const uint64_t reads = camera.registerReads(), writes = camera.registerWrites();
    LogCapture capture;
    EXPECT_EQ(genicam.FileAccess(local.c_str(), "Firmware", 3), ZT_OK);
    uint8_t buf[16] = {};
    ZT_TS_FILE_ACCESS_EX rec{buf, 16, 16, "Firmware"};
    EXPECT_EQ(genicam.FileAccessEx(&rec, 3), ZT_OK);
    // Mode 0 behaves like mode 3: success, no register access and no local file created.
    EXPECT_EQ(genicam.FileAccess(tmp.File("new.bin").c_str(), "Firmware", 0), ZT_OK);
    EXPECT_EQ(camera.registerReads(), reads);
    EXPECT_EQ(camera.registerWrites(), writes);
    EXPECT_EQ(ReadLocal(local), Pattern(300, 9));
    EXPECT_FALSE(TempDir::Exists(tmp.File("new.bin")));
    EXPECT_EQ(DeviceFile("Firmware"), before);
    EXPECT_TRUE(capture.Contains("File Access success! UserFileName[" + local +
                                 "], DevFileName[Firmware], Mode[3]"));
}

TEST_F(FileAccess, BufferTooSmallReportsTheSizeAndReadsNothing) {
    std::vector<uint8_t> small(100, 0xEE);
    // The length starts at 7, a value that is neither 0 nor the file size, so the 5000 found
    // afterwards must have been stored by the call.
    ZT_TS_FILE_ACCESS_EX r{small.data(), 100, 7, "Firmware"};
    port.Clear();
    LogCapture capture;
    EXPECT_EQ(genicam.FileAccessEx(&r, 1), ZT_E_BUFFER_TOO_SMALL);
    // The needed size is reported through the length field even though the call fails; a caller
    // can allocate that much and call again, as the end of this test does.
    EXPECT_EQ(r.nFileBufLen, 5000u);
    EXPECT_EQ(r.nFileBufSize, 100u);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), 100);
    EXPECT_TRUE(JournalBlocks().empty());
    EXPECT_TRUE(capture.Contains("FileAccess read failed, ErrCode[0x8000000a]"));
    EXPECT_TRUE(capture.Contains("DevFileName[Firmware], Mode[1], Ret[0x8000000a]"));
    // The total is already set when the buffer is found too small, so the query gives 5000 with
    // nothing completed, along with the transfer's error.
    const ZT_TS_FILE_ACCESS_PROGRESS p = Progress(ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(p.nCompleted, 0);
    EXPECT_EQ(p.nTotal, 5000);

    // The device file was closed again: a buffer of the right size reads it.
    std::vector<uint8_t> whole(5000);
    ZT_TS_FILE_ACCESS_EX ok{whole.data(), 5000, 0, "Firmware"};
    ASSERT_EQ(genicam.FileAccessEx(&ok, 1), ZT_OK);
    EXPECT_EQ(whole, DeviceFile("Firmware"));
}

// Fails the nth read (counted from 1) of one address with a status, once per arming.
class FailNthReadPort : public SimCamPort {
  public:
    FailNthReadPort(simcam::Camera& camera, int64_t address)
        : SimCamPort(camera), m_address(address) {}
    // Restarts the count, so n is relative to this call and not to the reads made earlier, for
    // example by a previous transfer.
    void Arm(int n, uint32_t status) {
        m_reads = 0;
        m_n = n;
        m_status = status;
    }
    uint32_t ReadMem(void* buffer, int64_t address, int64_t length) override {
        // The address is compared first, so reads of other registers do not advance the count. The
        // count goes on past m_n and matches it once per arming; with m_n at 0 it does not match
        // at all. A failed read does not reach the camera.
        if (address == m_address && ++m_reads == m_n)
            return m_status;
        return SimCamPort::ReadMem(buffer, address, length);
    }

  private:
    int64_t m_address;
    int m_reads = 0;
    int m_n = 0;
    uint32_t m_status = ZT_OK;
};

// A read that fails at any block keeps an existing local file as it was (content and
// permission bits) and creates no new one; with any code but ZT_E_COMM the device file is
// closed again.
TEST(FileAccessFailures, FailedReadsLeaveTheLocalFileAsItWas) {
    TempDir tmp;
    const std::string existing = tmp.File("existing.bin"), fresh = tmp.File("fresh.bin");
    // Longer than the 5000-byte firmware, so both a partial overwrite and a truncation would
    // change what is read back.
    const std::vector<uint8_t> original = Pattern(7000, 42);
    WriteLocal(existing, original);
    // Set explicitly because the mode of a new file depends on the umask.
    chmod(existing.c_str(), 0640);
    struct Case {
        int failingBlock;
        uint32_t status;
    };
    // The firmware is read in five blocks, so these fail at the first, in the middle and near the
    // end. ZT_E_COMM has its own case because the device file is then left open.
    for (const Case c :
         {Case{1, ZT_E_ACCESS_DENIED}, Case{4, ZT_E_ACCESS_DENIED}, Case{2, ZT_E_COMM}}) {
        SCOPED_TRACE(c.failingBlock);
        // A new camera for each case: after ZT_E_COMM the old one would still have its device file
        // open and refuse the next case.
        simcam::Camera camera;
        uint64_t buffer = 0;
        uint32_t length = 0;
        ASSERT_TRUE(simcam::Camera::registerOf("FileAccessBuffer", &buffer, &length));
        FailNthReadPort port(camera, static_cast<int64_t>(buffer));
        CGenICam genicam;
        const auto& zip = simcam::Camera::descriptionZip();
        ASSERT_EQ(
            genicam.LoadXml(&port, kSimId, zip.data(), static_cast<uint32_t>(zip.size()), 1, false),
            ZT_OK);
        genicam.SetDeviceOpen();

        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", c.status);
        LogCapture capture;
        port.Arm(c.failingBlock, c.status);
        EXPECT_EQ(genicam.FileAccess(existing.c_str(), "Firmware", 1), c.status);
        EXPECT_TRUE(
            capture.Contains(std::string("FileAccess read failed, ErrCode[0x") + hex + "]"));
        EXPECT_EQ(ReadLocal(existing), original);
        struct stat st {};
        ASSERT_EQ(stat(existing.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        ZT_TS_FILE_ACCESS_PROGRESS p{};
        // The query repeats the error of the failed transfer, whatever code the port gave.
        EXPECT_EQ(genicam.GetFileAccessProgress(&p), c.status);
        EXPECT_EQ(p.nTotal, 5000);
        // The failed block is not counted: a failure at block 4 leaves 3 * 1056 = 3168.
        EXPECT_EQ(p.nCompleted, 1056 * (c.failingBlock - 1)) << "blocks before the failure";

        if (c.status == ZT_E_COMM) {
            // Not closed after a communication failure: the device refuses to open it again.
            EXPECT_EQ(genicam.FileAccess(fresh.c_str(), "Firmware", 1), ZT_E_INVALID_PARAM);
        } else {
            // The first arming was used up by the read above, so the port has to be armed again to
            // fail this one as well.
            port.Arm(c.failingBlock, c.status);
            EXPECT_EQ(genicam.FileAccess(fresh.c_str(), "Firmware", 1), c.status);
            // Closed after the failure: the next read works.
            const std::string later = tmp.File("later.bin");
            // The second arming is spent too, so this read gets through without changing the port.
            ASSERT_EQ(genicam.FileAccess(later.c_str(), "Firmware", 1), ZT_OK);
            std::vector<uint8_t> expected;
            ASSERT_EQ(camera.fileContents("Firmware", &expected), ZT_OK);
            EXPECT_EQ(ReadLocal(later), expected);
            // Removed so that the directory check below finds the existing file alone, in this
            // round and the next.
            ASSERT_EQ(unlink(later.c_str()), 0);
        }
        EXPECT_FALSE(TempDir::Exists(fresh));
        EXPECT_EQ(DirEntries(tmp.Path()), std::vector<std::string>{"existing.bin"})
            << "no temporary file left";
    }
}

// A read that succeeds replaces the file's content but keeps its permission bits, and a
// symbolic link keeps pointing at the file it named.
TEST_F(FileAccess, SuccessfulReadReplacesContentThroughLinks) {
    const std::string target = tmp.File("target.bin"), link = tmp.File("link.bin");
    // The old content is 20000 bytes against 5000 of firmware, so leftovers behind the new end
    // would show.
    WriteLocal(target, Pattern(20000, 5));
    // An unusual mode that a newly created file would hardly get by itself, so finding it again
    // means it was carried over.
    chmod(target.c_str(), 0604);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(genicam.FileAccess(link.c_str(), "Firmware", 1), ZT_OK);
    EXPECT_EQ(ReadLocal(target), DeviceFile("Firmware"));
    struct stat st {};
    // lstat looks at the link itself. Renaming a temporary file over the path that was passed in
    // would have turned the link into a regular file.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0604u);
    EXPECT_EQ(DirEntries(tmp.Path()), (std::vector<std::string>{"link.bin", "target.bin"}));
}

// A file the caller may not write is not replaced through the directory either.
// Root may write any file, so the read runs in a child that gives up root for an ordinary
// user owning the directory and the file; the child answers by its exit code.
TEST_F(FileAccess, ReadOnlyLocalFileIsNotReplaced) {
    const std::string locked = tmp.File("locked.bin");
    WriteLocal(locked, Pattern(50, 1));
    // Write permission is missing even for the owner, while the directory stays writable, so
    // creating a file beside it and renaming it over this one would still be possible.
    chmod(locked.c_str(), 0444);
    // The child gets its own copy of the facade and the simulated camera, so it can run the
    // transfer by itself, and giving up root there leaves the parent's rights as they were.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // When the tests already run as an ordinary user this step is skipped, since the file mode
        // binds that user anyway.
        if (geteuid() == 0) {
            const uid_t nobody = 65534;
            // The order matters: changing owners, groups and group id needs root, so setuid comes
            // last. The directory is handed over too, so that the refusal can come from the file's
            // mode and not from a directory the user cannot write.
            if (chown(tmp.Path().c_str(), nobody, nobody) != 0 ||
                chown(locked.c_str(), nobody, nobody) != 0 || setgroups(0, nullptr) != 0 ||
                setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(10);
        }
        // The child leaves through _exit, which skips destructors and exit handlers; otherwise it
        // would run the test's cleanup on the directory that the parent is still using.
        if (genicam.FileAccess(locked.c_str(), "Firmware", 1) != ZT_E_NO_RESOURCE)
            _exit(1);
        _exit(ReadLocal(locked) == Pattern(50, 1) ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit, so a child killed by a signal is
    // caught here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: not ZT_E_NO_RESOURCE, 2: the file changed, 10: root not given up";
}

// The longest name the directory takes still works: the temporary name is short.
TEST_F(FileAccess, ReadIntoTheLongestFileName) {
    // 255 bytes is the usual Linux limit for one path component, so a temporary name made by
    // adding a suffix to this one would be refused by the file system.
    const std::string path = tmp.File(std::string(255, 'f'));
    ASSERT_EQ(genicam.FileAccess(path.c_str(), "Firmware", 1), ZT_OK);
    EXPECT_EQ(ReadLocal(path), DeviceFile("Firmware"));
    EXPECT_EQ(DirEntries(tmp.Path()).size(), 1u);
}

// A device whose FileSize promises more than the file holds: only the bytes it gave are kept.
TEST_F(FileAccess, ReadKeepsOnlyTheBytesTheDeviceGave) {
    // The register now claims 1000 bytes more than the file holds, so the transfer is planned for
    // 6000.
    ASSERT_EQ(camera.overrideInt("FileSize", 6000), ZT_OK);
    const std::vector<uint8_t> actual = DeviceFile("Firmware");
    ASSERT_EQ(actual.size(), 5000u);

    std::vector<uint8_t> buf(8000, 0xEE);
    ZT_TS_FILE_ACCESS_EX r{buf.data(), 8000, 0, "Firmware"};
    LogCapture capture;
    ASSERT_EQ(genicam.FileAccessEx(&r, 1), ZT_OK);
    // A short read is a success here, and the length tells how much arrived, not what FileSize
    // promised.
    EXPECT_EQ(r.nFileBufLen, 5000u);
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 5000), actual);
    // The 3000 bytes behind the real end keep their fill: the missing part is not padded with
    // zeros, not even up to 6000.
    EXPECT_EQ(std::count(buf.begin() + 5000, buf.end(), 0xEE), 3000);
    EXPECT_TRUE(capture.Contains("Device file [Firmware] ended early, FileSize[6000], Read[5000]"));
    ZT_TS_FILE_ACCESS_PROGRESS p = Progress();
    EXPECT_EQ(p.nCompleted, 5000);
    // The total is brought down from 6000 to the 5000 bytes received, so a finished transfer still
    // shows completed equal to total.
    EXPECT_EQ(p.nTotal, 5000);

    const std::string local = tmp.File("fw.bin");
    ASSERT_EQ(genicam.FileAccess(local.c_str(), "Firmware", 1), ZT_OK);
    // The local file must end at 5000 bytes as well, without a tail up to the announced size.
    EXPECT_EQ(ReadLocal(local), actual);
}

// Writes the device does not take whole are failures, never successes.
TEST_F(FileAccess, WritesTheDeviceDoesNotTakeWholeFail) {
    const std::vector<uint8_t> data = Pattern(3000, 7);
    std::vector<uint8_t> source = data;
    // The device says it took 10 bytes of each block.
    ASSERT_EQ(camera.overrideInt("FileOperationResult", 10), ZT_OK);
    ZT_TS_FILE_ACCESS_EX w{source.data(), 3000, 3000, "UserSet1"};
    LogCapture capture;
    EXPECT_EQ(genicam.FileAccessEx(&w, 2), ZT_E_GC_GENERIC);
    // The line says 10 and not 30, which is what three blocks of 10 bytes would add up to: the
    // transfer stops at the first block that is not taken whole.
    EXPECT_TRUE(capture.Contains("Device file [UserSet1] took 10 of 3000 bytes"));
    const std::string local = tmp.File("up.bin");
    WriteLocal(local, data);
    EXPECT_EQ(genicam.FileAccess(local.c_str(), "UserSet1", 2), ZT_E_GC_GENERIC);
    // The 10 bytes the device reported are not counted as progress, because a block counts when it
    // is complete.
    EXPECT_EQ(Progress(ZT_E_GC_GENERIC).nCompleted, 0);
    camera.clearFaults();

    // A device file that runs out of room: the device refuses the block.
    simcam::Config small;
    // The 3000 bytes do not fit in 2000: the first block ends at 1056, and the second would end at
    // 2112.
    small.fileCapacity = 2000;
    simcam::Camera tight(small);
    SimCamPort tightPort(tight);
    CGenICam other;
    const std::string& xml = simcam::Camera::descriptionXml();
    ASSERT_EQ(other.LoadXml(&tightPort, kSimId, reinterpret_cast<const uint8_t*>(xml.data()),
                            static_cast<uint32_t>(xml.size()), 0, false),
              ZT_OK);
    other.SetDeviceOpen();
    // The same record as above is used again; it still describes the 3000 bytes to write.
    EXPECT_EQ(other.FileAccessEx(&w, 2), ZT_E_GC_GENERIC);
    EXPECT_TRUE(capture.Contains("FileAccess write failed"));
}

TEST_F(FileAccess, PortFailuresDuringAWriteComeBackUnchanged) {
    std::vector<uint8_t> data = Pattern(4000, 3);
    // Only writes to the buffer register fail. Opening the device file and setting offset and
    // length still work, so the error comes from the middle of the transfer.
    camera.failAccess(Reg("FileAccessBuffer"), RegLength("FileAccessBuffer"), ZT_E_ACCESS_DENIED, 0,
                      simcam::AccessKind::Write);
    ZT_TS_FILE_ACCESS_EX w{data.data(), 4000, 4000, "UserSet1"};
    LogCapture capture;
    // The port's own code comes back, unlike the refusals by the device above, which are reported
    // as ZT_E_GC_GENERIC.
    EXPECT_EQ(genicam.FileAccessEx(&w, 2), ZT_E_ACCESS_DENIED);
    // The write message prints the code without the 0x that the read message has.
    EXPECT_TRUE(capture.Contains("FileAccess write failed, ErrCode[80000203]"));
    camera.clearFaults();
    // Closed after the failure: the next write works.
    ASSERT_EQ(genicam.FileAccessEx(&w, 2), ZT_OK);
    // The whole pattern is there after the second try, so nothing from the failed attempt shifted
    // or shortened it.
    EXPECT_EQ(DeviceFile("UserSet1"), data);
}

}  // namespace
