/*
 * Checks the on-disk cache of device descriptions, from file names to failed writes, in temporary
 * directories. Many tests go through the kit's Fetch: Init sets the key, ReadCacheFile tries the
 * cached copy, and otherwise the device's bytes go into the buffer and UpdateFlags marks them for
 * UpdateXmlFile or the destructor to save. A cached copy is used only if its size equals the key's
 * length and its .md5 companion matches. A CFileUtils keeps a listing of the directory, so records
 * sharing one see each other's saves, while NewFiles plays the part of a new process.
 */
#include "Modules/Base/CacheXmlToFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Modules/Base/CacheXmlToFileTestKit.h"
#include "Modules/Base/ZipTestKit.h"
#include "kit/LogCapture.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Plants a file directly, without the cache's own save path, so tests can create states that a
// save would not leave behind. An existing file is replaced.
void WriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A path that cannot be examined yields an all-zero struct. Two results for a missing file would
// compare equal, so callers must know that the file exists.
struct stat StatOf(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st;
}

// Gives these tests a suite name of their own. The base constructor sets ALLUSERSPROFILE before a
// test can make its first directory object.
class XmlCacheTest : public CacheDirTest {};

}  // namespace

TEST(XmlCacheFileName, FollowsTheKeyAndTheCompanionReplacesTheExtension) {
    // File type 1 gives the .zip extension and 0, set further down, gives .xml. The rest of the
    // name does not depend on the type.
    XmlCacheKey key = MakeKey("M1", 10, 1);
    key.deviceA = "XYZ";
    key.deviceC = "V2";
    std::string name = CXmlCacheInfo::BuildFileName(key);
    EXPECT_EQ(name, "SchemaVersion.1.0@XYZ#GEV#M1#V2@XMLVersion.1.0.0.zip");
    // Only the last extension is replaced; the dots inside 1.0 and 1.0.0 stay.
    EXPECT_EQ(CXmlCacheInfo::CompanionPath("/c/" + name),
              "/c/SchemaVersion.1.0@XYZ#GEV#M1#V2@XMLVersion.1.0.0.md5");
    key.fileType = 0;
    EXPECT_EQ(CXmlCacheInfo::BuildFileName(key),
              "SchemaVersion.1.0@XYZ#GEV#M1#V2@XMLVersion.1.0.0.xml");
    // A content identity keeps two descriptions of one model and version apart.
    XmlCacheKey a = MakeKey("M1", 10, 1, "Local:cam_r1.zip;10000;a");
    XmlCacheKey b = MakeKey("M1", 10, 1, "Local:cam_r2.zip;10000;a");
    // Model, versions, length and type are equal here, so only the digest of the content identity
    // separates the two names.
    EXPECT_NE(CXmlCacheInfo::BuildFileName(a), CXmlCacheInfo::BuildFileName(b));
    // The first 16 hex digits of the identity's MD5 follow the XML version.
    EXPECT_EQ(CXmlCacheInfo::BuildFileName(a),
              "SchemaVersion.1.0@Maker#GEV#M1#V1.0@XMLVersion.1.0.0.1d194007edb9e33e.zip");
}

TEST_F(XmlCacheTest, RoundTripThroughFileAndCompanionInANewProcess) {
    const std::string device = Description(300, 'a');
    const XmlCacheKey key = MakeKey("RoundTrip", device.size());
    {
        CXmlCacheInfo record(&Files());
        std::string out;
        ASSERT_EQ(Fetch(record, key, device, out), Source::Device);
        EXPECT_FALSE(TempDir::Exists(CachePath(key)));  // nothing written before close
        // The key now matches the loaded buffer, so neither the file nor the device is asked.
        EXPECT_EQ(Fetch(record, key, device, out), Source::Memory);
        EXPECT_EQ(record.UpdateXmlFile(), ZT_OK);
        // A successful save clears the pending mark, so the destructor at the end of this block
        // has nothing left to write.
        EXPECT_FALSE(record.NeedsUpdate());
    }
    EXPECT_EQ(TempDir::Read(CachePath(key)), device);
    EXPECT_EQ(TempDir::Read(CompanionOf(key)), Md5Of(device));  // 32 digits, no line end
    EXPECT_EQ(ModeOf(m_cacheDir), 0700u);
    EXPECT_EQ(ModeOf(CachePath(key)), 0600u);
    EXPECT_EQ(ModeOf(CompanionOf(key)), 0600u);

    // Another process lists the directory anew and reads the description from the file.
    LogCapture log;
    CXmlCacheInfo record(&NewFiles());
    std::string out;
    // The device bytes passed in are empty, so the content can only come from the file. A cache
    // miss would return Source::Device and stop the test.
    ASSERT_EQ(Fetch(record, key, std::string(), out), Source::Cache);
    EXPECT_EQ(out, device);
    EXPECT_TRUE(log.Contains("ReadLocalFile XMLPath[" + CXmlCacheInfo::BuildFileName(key) + "]"));

    // A description that came from the cache is not written again.
    struct stat before = StatOf(CachePath(key));
    EXPECT_EQ(record.UpdateXmlFile(), ZT_OK);
    EXPECT_EQ(record.DeInit(), ZT_OK);
    struct stat after = StatOf(CachePath(key));
    // Both checks are needed: a save that renames a new file into place would change the inode,
    // and one that writes in place would change the time.
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(XmlCacheTest, ASaveInThisProcessIsFoundByItsOtherRecords) {
    const std::string device = Description(64, 'b');
    const XmlCacheKey key = MakeKey("SameProcess", device.size());
    CXmlCacheInfo first(&Files());
    CXmlCacheInfo second(&Files());
    std::string out;
    ASSERT_EQ(second.Init(key), ZT_OK);  // lists the directory while it is still empty
    ASSERT_EQ(Fetch(first, key, device, out), Source::Device);
    first.UpdateXmlFile();
    // The earlier Init gave this record the key but no data, so IsSameKey has to be false and
    // Fetch has to try the cache. The file is found although the listing was made before it
    // existed, because the save recorded it in the shared directory object.
    ASSERT_EQ(Fetch(second, key, std::string(), out), Source::Cache);
    EXPECT_EQ(out, device);
}

TEST_F(XmlCacheTest, DamagedCacheFilesAreNotUsedAndAreReplacedAtClose) {
    LogCapture log;
    std::string zip = BuildZip(tmp, "cam.xml", "<RegisterDescription/>");
    // Only the first two bytes change, so the length still equals the key's and the size check
    // cannot be what refuses the file.
    std::string notZip = std::string("XX") + zip.substr(2);
    // A local header, then nothing of an archive.
    std::string brokenZip = zip.substr(0, 30) + std::string(zip.size() - 30, '\0');
    // Each row is built to get past the earlier checks and fail in just one. The corrupted content
    // keeps its 100 bytes, so only the digest differs; the longer file has a correct digest of its
    // own 101 bytes, so only the size differs; both damaged archives match size and digest, so
    // only the archive check is left to refuse them.
    struct Case {
        const char* what;
        uint32_t fileType;
        std::string device;     // what the device holds (and the key's length)
        std::string cached;     // bytes found in the cache file
        std::string companion;  // bytes of the ".md5" file; "-" for none
        ZT_STATUS expected;
        std::string line;
    } cases[] = {
        {"content corrupted", 0, Description(100, 'n'), Description(99, 'n') + "X",
         Md5Of(Description(100, 'n')), ZT_E_INVALID_PARAM, "CheckMD5 failed XMLPath["},
        {"companion missing", 0, Description(100, 'n'), Description(100, 'n'), "-",
         ZT_E_INVALID_PARAM, "MD5 file open failed, fileName["},
        {"companion with CR LF", 0, Description(100, 'n'), Description(100, 'n'),
         Md5Of(Description(100, 'n')) + "\r\n", ZT_E_INVALID_PARAM, "CheckMD5 failed"},
        {"companion of another digest", 0, Description(100, 'n'), Description(100, 'n'), Md5Of("x"),
         ZT_E_INVALID_PARAM, "CheckMD5 failed"},
        {"file one byte longer", 0, Description(100, 'n'), Description(101, 'n'),
         Md5Of(Description(101, 'n')), ZT_E_NOT_READY,
         "Size of cached xml file doesn't match, fileSize[0x65], xmlSize[0x64]"},
        {"file shorter", 0, Description(100, 'n'), Description(60, 'n'),
         Md5Of(Description(60, 'n')), ZT_E_NOT_READY, "Size of cached xml file doesn't match"},
        {"zip without its header", 1, zip, notZip, Md5Of(notZip), ZT_E_INVALID_PARAM,
         "ZIP header error XMLPath["},
        {"zip that does not open", 1, zip, brokenZip, Md5Of(brokenZip), ZT_E_INVALID_PARAM,
         "Check zip file failed, Can't open zip file"},
    };
    // The counter gives each row a model and thus a file of its own, so a repaired file from one
    // row cannot help the next.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The device's bytes are what counts; a digest of the device's own bytes still
        // matches when only the cached copy was corrupted.
        XmlCacheKey key = MakeKey("Damaged" + std::to_string(n++), c.device.size(), c.fileType);
        CFileUtils& files = NewFiles();
        std::filesystem::create_directories(m_cacheDir);
        // The files have to be there before Init lists the directory. One that appears after the
        // listing would simply not be found, and the row would test the wrong failure.
        WriteRaw(CachePath(key), c.cached);
        if (c.companion != "-")
            WriteRaw(CompanionOf(key), c.companion);
        // Three rows expect "CheckMD5 failed", so without clearing the log a line from an earlier
        // row could satisfy a later one.
        log.Clear();
        {
            CXmlCacheInfo record(&files);
            ASSERT_EQ(record.Init(key), ZT_OK);
            EXPECT_EQ(record.ReadCacheFile(), c.expected);
            // After a failed read the key must not count as loaded. Otherwise Fetch would hand out
            // the rejected buffer as Source::Memory.
            EXPECT_FALSE(record.IsSameKey(key));
            if (!c.line.empty()) {
                EXPECT_TRUE(log.Contains(c.line)) << c.line;
            }
            std::string out;
            // Fetch repeats Init and the read, fails again in the same way, and then fills the
            // buffer with the device's bytes, which marks them for saving.
            ASSERT_EQ(Fetch(record, key, c.device, out), Source::Device);
            EXPECT_EQ(out, c.device);
            record.UpdateXmlFile();
        }
        EXPECT_EQ(TempDir::Read(CachePath(key)), c.device);
        EXPECT_EQ(TempDir::Read(CompanionOf(key)), Md5Of(c.device));
        CXmlCacheInfo again(&NewFiles());
        std::string out;
        // A new directory object must accept the replaced pair, which shows that data and digest
        // were both renewed.
        EXPECT_EQ(Fetch(again, key, std::string(), out), Source::Cache);
        EXPECT_EQ(out, c.device);
    }
}

TEST_F(XmlCacheTest, CompanionWithOneLineFeedStillMatches) {
    const std::string device = Description(80, 'l');
    const XmlCacheKey key = MakeKey("LineFeed", device.size());
    std::filesystem::create_directories(m_cacheDir);
    WriteRaw(CachePath(key), device);
    // One line feed after the 32 digits is tolerated, as a text editor might add it. A carriage
    // return and line feed are refused in the test above.
    WriteRaw(CompanionOf(key), Md5Of(device) + "\n");
    CXmlCacheInfo record(&NewFiles());
    ASSERT_EQ(record.Init(key), ZT_OK);
    EXPECT_EQ(record.ReadCacheFile(), ZT_OK);
    EXPECT_TRUE(record.IsSameKey(key));
}

TEST_F(XmlCacheTest, SpecialFilesInPlaceOfCacheFilesAreRefusedWithoutBlocking) {
    const std::string device = Description(50, 's');
    struct {
        const char* what;
        bool fifo;
    } cases[] = {{"a pipe", true}, {"a symbolic link", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XmlCacheKey key = MakeKey("Special" + std::to_string(n++), device.size());
        std::filesystem::create_directories(m_cacheDir);
        if (c.fifo) {
            // Opening a pipe for reading normally waits for a writer. There is none here, so a
            // plain open would hang the test instead of failing it.
            ASSERT_EQ(mkfifo(CachePath(key).c_str(), 0600), 0);
        } else {
            std::string target = tmp.Write("elsewhere.xml", device);
            // The link leads to the right bytes and the companion matches them, so being a link is
            // the only reason for the refusal.
            ASSERT_EQ(symlink(target.c_str(), CachePath(key).c_str()), 0);
        }
        WriteRaw(CompanionOf(key), Md5Of(device));
        CXmlCacheInfo record(&NewFiles());
        ASSERT_EQ(record.Init(key), ZT_OK);
        // ZT_E_FILE tells this case from a digest or companion that fails, which gives
        // ZT_E_INVALID_PARAM.
        EXPECT_EQ(record.ReadCacheFile(), ZT_E_FILE);
    }
}

TEST_F(XmlCacheTest, AChangedDescriptionIsNeverServedFromTheOldCopy) {
    const std::string oldBytes = Description(200, 'o');
    const XmlCacheKey oldKey = MakeKey("Changed", oldBytes.size(), 0, "Local:cam_r1.xml;0;c8");

    // The first two rows keep the content identity and so share the old file's name; there only
    // the length, 260 or 120 against 200, reveals the change. The third has the old length, so its
    // new identity must lead to another file name.
    struct {
        const char* what;
        std::string device;
        std::string contentId;
    } cases[] = {
        {"longer", Description(260, 'L'), oldKey.contentId},
        {"shorter", Description(120, 'S'), oldKey.contentId},
        {"same length, new content, new location", Description(200, 'N'), "Local:cam_r2.xml;0;c8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Save insists on Source::Device, so the old copy must not be valid at this point. That
        // holds because the records of the previous round, destroyed at its end, have saved their
        // 260 or 120 bytes over the shared file name.
        Save(oldKey, oldBytes);
        XmlCacheKey key = MakeKey("Changed", c.device.size(), 0, c.contentId);
        std::string out;
        // A new process, and the same record of a device whose firmware changed while open.
        CXmlCacheInfo fresh(&NewFiles());
        EXPECT_EQ(Fetch(fresh, key, c.device, out), Source::Device);
        EXPECT_EQ(out, c.device);

        CXmlCacheInfo reused(&NewFiles());
        // The old copy is still on disk here: the record above holds its new bytes only in memory
        // until it is destroyed at the end of the round.
        ASSERT_EQ(Fetch(reused, oldKey, oldBytes, out), Source::Cache);
        EXPECT_FALSE(reused.IsSameKey(key));
        EXPECT_EQ(Fetch(reused, key, c.device, out), Source::Device);
        EXPECT_EQ(out, c.device);
        // The record now holds the new description under the new key, so a further fetch is
        // answered from memory with the new bytes.
        EXPECT_EQ(Fetch(reused, key, c.device, out), Source::Memory);
        EXPECT_EQ(out, c.device);
    }
}

TEST_F(XmlCacheTest, ReKeyingSavesWhatIsPendingUnderTheOldKey) {
    const std::string first = Description(90, '1');
    const std::string second = Description(150, '2');
    // The identities r1 and r2 give the two keys different file names, so both files can exist
    // side by side.
    const XmlCacheKey firstKey = MakeKey("ReKey", first.size(), 0, "r1");
    const XmlCacheKey secondKey = MakeKey("ReKey", second.size(), 0, "r2");
    {
        CXmlCacheInfo record(&Files());
        std::string out;
        ASSERT_EQ(Fetch(record, firstKey, first, out), Source::Device);
        // Init with the second key has to save the pending first description before the buffer is
        // reused. Otherwise those bytes would be lost, as no UpdateXmlFile was called for them.
        ASSERT_EQ(Fetch(record, secondKey, second, out), Source::Device);
        // This is checked while the record is still alive, so the file must come from the change
        // of key and not from the destructor.
        EXPECT_EQ(TempDir::Read(CachePath(firstKey)), first);
        EXPECT_EQ(record.GetFileName(), CXmlCacheInfo::BuildFileName(secondKey));
    }  // the destructor saves the second
    EXPECT_EQ(TempDir::Read(CachePath(secondKey)), second);
    EXPECT_EQ(TempDir::Read(CompanionOf(secondKey)), Md5Of(second));
}

TEST_F(XmlCacheTest, TheBufferGrowsButNeverShrinks) {
    CXmlCacheInfo record(&Files());
    uint32_t capacity = 0;
    ASSERT_EQ(record.Init(MakeKey("Grow", 100)), ZT_OK);
    uint8_t* p100 = record.GetBufferAdapter(capacity);
    EXPECT_EQ(capacity, 100u);
    for (size_t i = 0; i < 100; ++i)
        EXPECT_EQ(p100[i], 0) << i;  // zero-filled when made
    // 40 bytes fit into the existing 100, so the pointer stays the same and so does the capacity.
    // The capacity is therefore not the description's length; Fetch takes that from the key.
    ASSERT_EQ(record.Init(MakeKey("Grow", 40)), ZT_OK);
    EXPECT_EQ(record.GetBufferAdapter(capacity), p100);  // reused
    EXPECT_EQ(capacity, 100u);
    // 4096 bytes do not fit, so the buffer is made anew. A pointer obtained earlier, such as p100,
    // must not be used after this.
    ASSERT_EQ(record.Init(MakeKey("Grow", 4096)), ZT_OK);
    record.GetBufferAdapter(capacity);
    EXPECT_EQ(capacity, 4096u);
    // DeInit gives up the buffer: the pointer is null and the capacity 0 until the next Init.
    EXPECT_EQ(record.DeInit(), ZT_OK);
    EXPECT_EQ(record.GetBufferAdapter(capacity), nullptr);
    EXPECT_EQ(capacity, 0u);
    // After DeInit the same key makes the buffer again instead of handing out none.
    ASSERT_EQ(record.Init(MakeKey("Grow", 4096)), ZT_OK);
    EXPECT_NE(record.GetBufferAdapter(capacity), nullptr);
    EXPECT_EQ(capacity, 4096u);
}

TEST_F(XmlCacheTest, BadLengthsAndOrderAreRefused) {
    CXmlCacheInfo record(&Files());
    EXPECT_EQ(record.ReadCacheFile(), ZT_E_BAD_STATE);  // before Init
    EXPECT_EQ(record.Init(MakeKey("Bad", 0)), ZT_E_INVALID_PARAM);
    // 0x100000000 is one more than a uint32_t holds. Cut to 32 bits it would be 0, so the length
    // has to be refused before it is narrowed.
    EXPECT_EQ(record.Init(MakeKey("Bad", 0x100000000ull)), ZT_E_INVALID_PARAM);
    // A refused Init leaves the record as if Init had never been called, so a read is still out of
    // order.
    EXPECT_EQ(record.ReadCacheFile(), ZT_E_BAD_STATE);
    // Starting from 7 proves that the 0 below was written by the call and was not there before.
    uint32_t capacity = 7;
    EXPECT_EQ(record.GetBufferAdapter(capacity), nullptr);
    EXPECT_EQ(capacity, 0u);
    // Marking data as pending on a record without a valid key must not produce a file, even though
    // UpdateXmlFile then reports success.
    record.UpdateFlags(true, true);
    EXPECT_EQ(record.UpdateXmlFile(), ZT_OK);  // nothing to save, nothing written
    EXPECT_TRUE(FilesUnder(tmp.Path()).empty());
}

TEST_F(XmlCacheTest, CraftedDeviceTextsStayInsideTheCacheDirectory) {
    // The rows try the texts that a device supplies as parts of a path, first one field at a time
    // and then all of them together.
    struct {
        const char* what;
        XmlCacheKey key;
    } cases[] = {
        {"parent steps in the model", MakeKey("../../../../escaped", 10)},
        {"a slash in the model", MakeKey("a/b", 10)},
        {"the model is ..", MakeKey("..", 10)},
        {"control characters", MakeKey(std::string("x\n\ty\x01\x7f", 6), 10)},
        {"an absolute manufacturer",
         [] {
             XmlCacheKey k = MakeKey("m", 10);
             k.deviceA = "/etc/passwd";
             return k;
         }()},
        {"parent steps in every field",
         [] {
             // None of these fields may add a directory level, neither alone nor where the end of
             // one field meets the start of the next.
             XmlCacheKey k = MakeKey("/..", 10);
             k.deviceA = "../";
             k.transportTag = "..";
             k.deviceC = "..\\..";
             k.schemaVersion = "../..";
             k.xmlVersion = "../../x";
             return k;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string name = CXmlCacheInfo::BuildFileName(c.key);
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        // Single dots, as in 1.0.0, are allowed; only two in a row are ruled out.
        EXPECT_EQ(name.find(".."), std::string::npos) << name;
        for (char ch : name)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << name;
        std::string device = Description(10, 'c');
        // All rows use the same ten bytes, and Save insists on Source::Device. Two rows reduced to
        // the same file name would therefore fail here, as the second would be served from the
        // cache.
        Save(c.key, device);
        CXmlCacheInfo record(&NewFiles());
        std::string out;
        EXPECT_EQ(Fetch(record, c.key, std::string(), out), Source::Cache);
        EXPECT_EQ(out, device);
    }
    // The search starts at the temporary directory and not at the cache directory, so a file that
    // landed higher up in that tree is found too.
    for (const std::string& file : FilesUnder(tmp.Path())) {
        EXPECT_EQ(std::filesystem::path(file).parent_path().string() + "/", m_cacheDir) << file;
        EXPECT_EQ(ModeOf(file), 0600u) << file;
    }
    // Each of the six rows leaves one data file and one companion, 12 in all. A smaller number
    // would mean that two rows shared a name.
    EXPECT_EQ(FilesUnder(tmp.Path()).size(), 2 * std::size(cases));
}

TEST_F(XmlCacheTest, DirectoryAndFilesArePrivateWhateverTheUmask) {
    // With a umask of 0 nothing is masked out, so the modes seen below are those the cache asks
    // for itself.
    mode_t old = umask(0);
    const std::string device = Description(40, 'u');
    const XmlCacheKey key = MakeKey("Umask", device.size());
    Save(key, device);
    // The umask belongs to the whole process, so it is put back before the checks. A failed
    // assertion inside Save returns only from Save, so this line still runs.
    umask(old);
    EXPECT_EQ(ModeOf(m_cacheDir), 0700u);
    EXPECT_EQ(ModeOf(m_all + "/GenICam"), 0700u);
    EXPECT_EQ(ModeOf(m_all + "/GenICam/xml"), 0700u);
    EXPECT_EQ(ModeOf(CachePath(key)), 0600u);
    EXPECT_EQ(ModeOf(CompanionOf(key)), 0600u);
}

TEST_F(XmlCacheTest, AnExistingDirectoryOpenToOthersIsClosed) {
    std::filesystem::create_directories(m_cacheDir);
    // The mode is set explicitly, because the one create_directories leaves depends on the umask.
    chmod(m_cacheDir.c_str(), 0777);
    CFileUtils& files = NewFiles();
    // A directory that is too open is tightened and still used; it is refused only when it belongs
    // to another user, as the next test shows.
    EXPECT_EQ(files.GetDirectory(), m_cacheDir);
    EXPECT_EQ(ModeOf(m_cacheDir), 0700u);
}

TEST_F(XmlCacheTest, ADirectoryOfAnotherUserIsNotUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the directory to another user";
    std::filesystem::create_directories(m_cacheDir);
    // The number 4242 has no meaning beyond differing from root, the user this test runs as.
    ASSERT_EQ(chown(m_cacheDir.c_str(), 4242, 4242), 0);
    LogCapture log;
    CFileUtils& files = NewFiles();
    // An empty text is the sign that no directory may be used.
    EXPECT_EQ(files.GetDirectory(), "");
    EXPECT_TRUE(log.Contains("XML cache directory refused"));
    const std::string device = Description(40, 'x');
    const XmlCacheKey key = MakeKey("Foreign", device.size());
    {
        CXmlCacheInfo record(&files);
        std::string out;
        // Without a directory the owner still gets its description from the device; only the
        // saving fails, and that is merely logged.
        EXPECT_EQ(Fetch(record, key, device, out), Source::Device);
        EXPECT_EQ(out, device);
        record.UpdateXmlFile();
    }
    EXPECT_TRUE(FilesUnder(tmp.Path()).empty());
    EXPECT_TRUE(log.Contains("Create file failed"));
}

TEST_F(XmlCacheTest, AFailedWriteLeavesTheOldPairIntact) {
    const std::string oldBytes = Description(1000, 'o');
    const XmlCacheKey oldKey = MakeKey("FailedWrite", oldBytes.size());
    Save(oldKey, oldBytes);

    // The file-size limit makes the write of the longer description fail half way.
    const std::string newBytes = Description(8000, 'n');
    // Model, type and versions are the same as in the old key, so both lengths map to one file
    // name and the failing write aims at the existing pair.
    const XmlCacheKey newKey = MakeKey("FailedWrite", newBytes.size());
    LogCapture log;
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the file-size limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with errno 27 (EFBIG), the number expected in the log line below.
    sighandler_t oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 4096 lies between the old 1000 bytes and the new 8000, so the write starts and then breaks
    // off. Only the soft limit is lowered, so the saved one can be restored.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    {
        // The record is destroyed while the limit is still in force, so a save tried again by its
        // destructor could not succeed either.
        CXmlCacheInfo record(&NewFiles());
        std::string out;
        EXPECT_EQ(Fetch(record, newKey, newBytes, out), Source::Device);
        EXPECT_EQ(record.UpdateXmlFile(), ZT_OK);  // the failure is logged, not returned
    }
    // The limit and the signal handler apply to the whole process and are restored before the
    // checks, so later tests and the test output are not affected.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(log.Contains("Create file failed, fileName[" + CachePath(newKey) +
                             "], nRet[8000000f], error[27]"));
    EXPECT_EQ(TempDir::Read(CachePath(oldKey)), oldBytes);
    EXPECT_EQ(TempDir::Read(CompanionOf(oldKey)), Md5Of(oldBytes));
    EXPECT_EQ(FilesUnder(tmp.Path()).size(), 2u);  // no temporary file left behind
    CXmlCacheInfo record(&NewFiles());
    std::string out;
    EXPECT_EQ(Fetch(record, oldKey, std::string(), out), Source::Cache);
    EXPECT_EQ(out, oldBytes);
}

TEST_F(XmlCacheTest, DataWithoutItsNewCompanionIsRejected) {
    const XmlCacheKey key = MakeKey("NoCompanion", 100);
    std::filesystem::create_directories(m_cacheDir);
    // The companion's place is taken by a directory: the data is replaced, its digest is not.
    std::filesystem::create_directories(CompanionOf(key) + "/blocked");
    LogCapture log;
    // A directory with something in it can be neither opened as a file nor replaced by a rename,
    // so storing the digest fails after the data has been stored.
    Save(key, Description(100, 'n'));
    EXPECT_TRUE(log.Contains("Create md5 file failed, fileName[" + CompanionOf(key) + "]"));
    CXmlCacheInfo record(&NewFiles());
    ASSERT_EQ(record.Init(key), ZT_OK);
    // The data itself is complete and correct, but without a digest to prove it the copy is not
    // used.
    EXPECT_EQ(record.ReadCacheFile(), ZT_E_INVALID_PARAM);
    // FilesUnder counts regular files only, so the directory in the companion's place adds
    // nothing.
    EXPECT_EQ(FilesUnder(m_cacheDir).size(), 1u);  // the data file, no temporary one
}

TEST_F(XmlCacheTest, TheFilterDecidesWhatIsFound) {
    std::filesystem::create_directories(m_cacheDir);
    const std::string valid = "SchemaVersion.1.0@a#b#c#d@XMLVersion.1.0.0.xml";
    WriteRaw(m_cacheDir + valid, "x");
    WriteRaw(m_cacheDir + "notes.txt", "x");
    // The name passes the filter but belongs to a directory, so it must not be offered as a cache
    // file.
    std::filesystem::create_directories(m_cacheDir +
                                        "SchemaVersion.1.0@dir#b#c#d@XMLVersion.1.0.0.xml");
    CFileUtils& files = NewFiles();
    std::string path;
    EXPECT_EQ(files.Find(valid, path), ZT_E_INVALID_PARAM);  // not listed yet
    ASSERT_EQ(files.ScanDir("", false), ZT_OK);
    ASSERT_EQ(files.Find(valid, path), ZT_OK);
    EXPECT_EQ(path, m_cacheDir + valid);
    EXPECT_EQ(files.Find("notes.txt", path), ZT_E_INVALID_PARAM);
    EXPECT_EQ(files.Find("SchemaVersion.1.0@dir#b#c#d@XMLVersion.1.0.0.xml", path),
              ZT_E_INVALID_PARAM);

    // Listed once: a file that appears later is found only when recorded or rescanned.
    const std::string later = "SchemaVersion.1.0@later#b#c#d@XMLVersion.1.0.0.xml";
    WriteRaw(m_cacheDir + later, "x");
    // Without the second argument a directory already listed is not read again, so the later file
    // stays unknown; passing true forces a new listing.
    EXPECT_EQ(files.ScanDir("", false), ZT_OK);
    EXPECT_EQ(files.Find(later, path), ZT_E_INVALID_PARAM);
    EXPECT_EQ(files.ScanDir("", true), ZT_OK);
    EXPECT_EQ(files.Find(later, path), ZT_OK);
    // Passing a name records that one file without looking at the disk: no such file was ever
    // written here, and Find still succeeds.
    EXPECT_EQ(files.ScanDir("SchemaVersion.1.0@named#b#c#d@XMLVersion.1.0.0.xml", false), ZT_OK);
    EXPECT_EQ(files.Find("SchemaVersion.1.0@named#b#c#d@XMLVersion.1.0.0.xml", path), ZT_OK);
    // The filter applies to recorded names as well, so this call succeeds but adds nothing that
    // Find would return.
    EXPECT_EQ(files.ScanDir("notes.txt", false), ZT_OK);
    EXPECT_EQ(files.Find("notes.txt", path), ZT_E_INVALID_PARAM);

    // Another filter: the cache's own names are no longer found, even when listed.
    files.SetValidPattern("([");  // does not compile: the old filter stays
    EXPECT_EQ(files.Find(valid, path), ZT_OK);
    // The filter is a regular expression and is applied by Find too, so the name listed under the
    // old filter disappears at once, without a new listing.
    files.SetValidPattern("notes\\..*");
    EXPECT_EQ(files.Find(valid, path), ZT_E_INVALID_PARAM);
    EXPECT_EQ(files.ScanDir("", true), ZT_OK);
    EXPECT_EQ(files.Find(valid, path), ZT_E_INVALID_PARAM);
    // notes.txt was left out of the first listing and becomes visible only through the new scan
    // under the new filter.
    EXPECT_EQ(files.Find("notes.txt", path), ZT_OK);
}

TEST_F(XmlCacheTest, ADirectoryThatCannotBeListedFindsNothing) {
    CFileUtils& files = NewFiles();
    // The directory is removed after the directory object was made, so that it is missing when the
    // listing is tried.
    std::filesystem::remove_all(m_cacheDir);
    std::string path;
    // When the listing fails, the given name is not recorded either, and the Find below comes back
    // empty-handed.
    EXPECT_EQ(files.ScanDir("SchemaVersion.1.0@a#b#c#d@XMLVersion.1.0.0.xml", false),
              ZT_E_INVALID_PARAM);
    EXPECT_EQ(files.Find("SchemaVersion.1.0@a#b#c#d@XMLVersion.1.0.0.xml", path),
              ZT_E_INVALID_PARAM);
}

TEST(XmlCacheDirectory, EnvironmentChoosesTheDirectory) {
    TempDir tmp;
    const std::string base = tmp.Path();
    // The rows run through the order of choice: ALLUSERSPROFILE, then XDG_CACHE_HOME, then .cache
    // below HOME. An empty or relative value counts as unset and passes the choice on to the next.
    struct {
        const char* what;
        const char* all;
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"ALLUSERSPROFILE", "/data/all", "/x", "/h", "/data/all/GenICam/xml/cache/"},
        {"unset: XDG_CACHE_HOME", nullptr, "/x", "/h", "/x/GenICam/xml/cache/"},
        {"unset, no XDG: HOME/.cache", nullptr, nullptr, "/h", "/h/.cache/GenICam/xml/cache/"},
        {"empty XDG: HOME/.cache", nullptr, "", "/h", "/h/.cache/GenICam/xml/cache/"},
        {"relative XDG: HOME/.cache", nullptr, "rel", "/h", "/h/.cache/GenICam/xml/cache/"},
        {"empty ALLUSERSPROFILE counts as unset", "", "/x", "/h", "/x/GenICam/xml/cache/"},
        {"relative ALLUSERSPROFILE counts as unset", "rel", "/x", "/h", "/x/GenICam/xml/cache/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The guards live for one round, so each row starts from the surrounding environment. A
        // null value stands for an unset variable.
        ScopedEnv all("ALLUSERSPROFILE", c.all);
        ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        // Only the text is asked for, so paths such as /x and /h need not exist.
        EXPECT_EQ(GetXmlCacheDirectoryText(), c.expected);
    }
    // Without HOME the password entry's home stands for it: never a path below "/".
    ScopedEnv all("ALLUSERSPROFILE", nullptr);
    ScopedEnv xdg("XDG_CACHE_HOME", nullptr);
    ScopedEnv home("HOME", nullptr);
    std::string text = GetXmlCacheDirectoryText();
    EXPECT_NE(text.rfind("/.cache/GenICam/xml/cache/"), std::string::npos) << text;
    // The text must have something in front of /.cache. An empty home would give exactly this
    // path, directly below the root.
    EXPECT_NE(text, "/.cache/GenICam/xml/cache/");

    // The fallback directory is made like the ALLUSERSPROFILE one.
    ScopedEnv xdgTmp("XDG_CACHE_HOME", (base + "/xdg").c_str());
    CFileUtils files;
    EXPECT_EQ(files.GetDirectory(), base + "/xdg/GenICam/xml/cache/");
    EXPECT_EQ(ModeOf(base + "/xdg/GenICam/xml/cache"), 0700u);
}

TEST(XmlCacheProcessWide, DefaultRecordsShareTheProcessDirectory) {
    // The only test of this binary that reaches the process-wide object.
    TempDir tmp;
    // The variable has to be set before the first GetInstance call, because the shared object
    // keeps the directory it was made with.
    ScopedEnv all("ALLUSERSPROFILE", (tmp.Path() + "/pw").c_str());
    if (CFileUtils::GetInstance().GetDirectory() != tmp.Path() + "/pw/GenICam/xml/cache/")
        GTEST_SKIP() << "the process-wide object was made by an earlier run in this process";
    const std::string device = Description(70, 'p');
    const XmlCacheKey key = MakeKey("ProcessWide", device.size());
    {
        // A record made without a directory object uses the process-wide one, so the file has to
        // appear below /pw.
        CXmlCacheInfo record;
        std::string out;
        ASSERT_EQ(Fetch(record, key, device, out), Source::Device);
        record.UpdateXmlFile();
    }
    CFileUtils* pOther = nullptr;
    // The address is taken on another thread, to show that there is one object for the process and
    // not one for each thread.
    std::thread([&pOther] { pOther = &CFileUtils::GetInstance(); }).join();
    EXPECT_EQ(pOther, &CFileUtils::GetInstance());
    EXPECT_EQ(
        TempDir::Read(tmp.Path() + "/pw/GenICam/xml/cache/" + CXmlCacheInfo::BuildFileName(key)),
        device);
    CXmlCacheInfo record;
    std::string out;
    // The new record finds the file through the listing it shares with the first one, without a
    // rescan being asked for.
    EXPECT_EQ(Fetch(record, key, std::string(), out), Source::Cache);
    EXPECT_EQ(out, device);
}
