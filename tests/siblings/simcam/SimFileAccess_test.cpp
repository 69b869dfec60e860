// Device files through the file-access features, and user sets kept in those files.
#include "ArvSimDevice.h"

#include <gtest/gtest.h>

using namespace simcam;

namespace {

// Drives the camera's file features the way a host does: select a file and a mode, open it, move
// blocks through FileAccessBuffer with an offset and a length, then close it. Op runs one such
// operation and the other helpers build on it, while fileContents and setFileContents reach the
// stored bytes directly for comparison or tampering. User sets are files too, so a saved set can
// be copied or damaged before it is loaded. Selectors, offsets and lengths stay on the camera
// between steps, so the order of calls matters.
class FileAccessTest : public ::testing::Test {
  protected:
    // Must come before arv, which points to it and has to be destroyed first.
    Camera cam;
    ArvSim arv{cam};

    // One file operation as a host's file protocol runs it; returns the operation status
    // entry and the result.
    std::string Op(const char* op, int64_t offset = 0, int64_t length = 0,
                   int64_t* result = nullptr) {
        // Selector, offset and length are in place before the execute, which works with whatever
        // the registers hold at that moment.
        EXPECT_EQ(arv.SetEnum("FileOperationSelector", op), ZT_OK);
        EXPECT_EQ(arv.SetInt("FileAccessOffset", offset), ZT_OK);
        EXPECT_EQ(arv.SetInt("FileAccessLength", length), ZT_OK);
        // The command succeeds even when the operation fails; the outcome shows in
        // FileOperationStatus.
        EXPECT_EQ(arv.Execute("FileOperationExecute"), ZT_OK);
        if (result) {
            EXPECT_EQ(arv.GetInt("FileOperationResult", result), ZT_OK);
        }
        return arv.GetEnum("FileOperationStatus");
    }

    // The file stays selected afterwards, so later Op calls act on it without naming it.
    std::string Open(const char* file, const char* mode) {
        EXPECT_EQ(arv.SetEnum("FileSelector", file), ZT_OK);
        EXPECT_EQ(arv.SetEnum("FileOpenMode", mode), ZT_OK);
        return Op("Open");
    }

    // Reads until FileSize bytes are gathered. block must not exceed kFileAccessBufferSize, since
    // the length register refuses more.
    std::vector<uint8_t> ReadAll(const char* file, uint32_t block) {
        EXPECT_EQ(Open(file, "Read"), "Success");
        int64_t size = 0;
        EXPECT_EQ(arv.GetInt("FileSize", &size), ZT_OK);
        std::vector<uint8_t> out;
        while (out.size() < static_cast<size_t>(size)) {
            int64_t n = 0;
            // Asks for a full block even at the end and relies on the result for the true count:
            // 5000 bytes in blocks of 1056 come as four full blocks and one of 776.
            EXPECT_EQ(Op("Read", out.size(), block, &n), "Success");
            // Without this, a read that yields nothing would repeat forever.
            if (n <= 0)
                break;
            // aravis reads the whole buffer register; the block is its first n bytes.
            std::vector<uint8_t> buf(kFileAccessBufferSize);
            GError* e = nullptr;
            arv_gc_register_get(ARV_GC_REGISTER(arv.Node("FileAccessBuffer")), buf.data(),
                                buf.size(), &e);
            EXPECT_EQ(ArvSim::Take(e), ZT_OK);
            out.insert(out.end(), buf.begin(), buf.begin() + n);
        }
        EXPECT_EQ(Op("Close"), "Success");
        return out;
    }

    // Opening for writing discards the old contents, so the file ends up holding exactly data,
    // even when it was longer before. Empty data just opens and closes the file.
    void WriteAll(const char* file, const std::vector<uint8_t>& data, uint32_t block) {
        EXPECT_EQ(Open(file, "Write"), "Success");
        for (size_t at = 0; at < data.size(); at += block) {
            size_t n = std::min<size_t>(block, data.size() - at);
            GError* e = nullptr;
            // The buffer has to be filled before the Write operation, which takes its n bytes from
            // there.
            arv_gc_register_set(ARV_GC_REGISTER(arv.Node("FileAccessBuffer")), &data[at], n, &e);
            EXPECT_EQ(ArvSim::Take(e), ZT_OK);
            int64_t written = 0;
            EXPECT_EQ(Op("Write", at, n, &written), "Success");
            EXPECT_EQ(written, static_cast<int64_t>(n));
        }
        EXPECT_EQ(Op("Close"), "Success");
    }
};

TEST_F(FileAccessTest, FirmwareReadsBackInBlocks) {
    std::vector<uint8_t> expected;
    // Taken straight from the camera, so the blockwise read is compared with something that did
    // not pass through the same path.
    ASSERT_EQ(cam.fileContents("Firmware", &expected), ZT_OK);
    ASSERT_EQ(expected.size(), 5000u);
    EXPECT_EQ(ReadAll("Firmware", 1056), expected);
    EXPECT_EQ(arv.GetEnum("FileStatus"), "Closed");
}

TEST_F(FileAccessTest, WriteTruncatesAndRoundTrips) {
    // 3170 bytes: three full blocks and a last one of 2 bytes, which tests the short tail.
    std::vector<uint8_t> data(3 * 1056 + 2);
    // The pattern repeats after 256 bytes, and 1056 is not a multiple of that, so swapped
    // neighbouring blocks would show.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 13 + 5);
    WriteAll("Firmware", data, 1056);
    std::vector<uint8_t> stored;
    ASSERT_EQ(cam.fileContents("Firmware", &stored), ZT_OK);
    EXPECT_EQ(stored, data);
    // A block size other than the one used for writing shows that the file keeps no block borders.
    EXPECT_EQ(ReadAll("Firmware", 1000), data);
    // A shorter write replaces the whole file.
    WriteAll("Firmware", {1, 2, 3}, 1056);
    int64_t size = 0;
    ASSERT_EQ(arv.GetInt("FileSize", &size), ZT_OK);
    EXPECT_EQ(size, 3);
}

TEST_F(FileAccessTest, OperationsOutOfOrderFail) {
    // Selecting a file does not open it, so the read and the close below must fail.
    ASSERT_EQ(arv.SetEnum("FileSelector", "Firmware"), ZT_OK);
    EXPECT_EQ(Op("Read", 0, 16), "Failure");  // not open
    EXPECT_EQ(Op("Close"), "Failure");
    EXPECT_EQ(Open("Firmware", "Read"), "Success");
    EXPECT_EQ(arv.GetEnum("FileStatus"), "Open");
    EXPECT_EQ(Op("Open"), "Failure");          // already open
    EXPECT_EQ(Op("Write", 0, 16), "Failure");  // opened for reading
    EXPECT_EQ(Op("Delete"), "Failure");        // open files stay
    int64_t n = -1;
    // Offset 5000 equals the file size and is still valid, with a result of 0; the initial -1
    // proves that the result was written. One byte further is an error.
    EXPECT_EQ(Op("Read", 5000, 16, &n), "Success");  // at the end: nothing more
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Op("Read", 5001, 16), "Failure");
    EXPECT_EQ(Op("Close"), "Success");
    EXPECT_EQ(Op("Delete"), "Success");
    int64_t size = -1;
    ASSERT_EQ(arv.GetInt("FileSize", &size), ZT_OK);
    // A deleted file can still be selected and reports size 0.
    EXPECT_EQ(size, 0);
    // A block longer than the buffer is refused by the register itself.
    EXPECT_EQ(cam.setInt("FileAccessLength", kFileAccessBufferSize + 1), ZT_E_INVALID_PARAM);
}

TEST_F(FileAccessTest, WritesStopAtTheFileCapacity) {
    Config c;
    // A small capacity on a camera of its own, so the limit is reached with a single block.
    c.fileCapacity = 2000;
    Camera small(c);
    ArvSim a(small);
    ASSERT_EQ(a.SetEnum("FileSelector", "UserSet2"), ZT_OK);
    ASSERT_EQ(a.SetEnum("FileOpenMode", "Write"), ZT_OK);
    ASSERT_EQ(a.SetEnum("FileOperationSelector", "Open"), ZT_OK);
    ASSERT_EQ(a.Execute("FileOperationExecute"), ZT_OK);
    ASSERT_EQ(a.SetEnum("FileOperationSelector", "Write"), ZT_OK);
    // 1500 + 600 is 2100, above the capacity of 2000.
    ASSERT_EQ(a.SetInt("FileAccessOffset", 1500), ZT_OK);
    ASSERT_EQ(a.SetInt("FileAccessLength", 600), ZT_OK);
    ASSERT_EQ(a.Execute("FileOperationExecute"), ZT_OK);
    EXPECT_EQ(a.GetEnum("FileOperationStatus"), "Failure");  // offset beyond the data, too
    // The failed write left the file open with length 600 still set, so a new offset is enough for
    // the retry.
    ASSERT_EQ(a.SetInt("FileAccessOffset", 0), ZT_OK);
    ASSERT_EQ(a.Execute("FileOperationExecute"), ZT_OK);
    EXPECT_EQ(a.GetEnum("FileOperationStatus"), "Success");
    ASSERT_EQ(a.SetInt("FileAccessOffset", 600), ZT_OK);
    // 600 + 1401 is 2001, one byte over the capacity, while the offset itself is right at the end
    // of the data.
    ASSERT_EQ(a.SetInt("FileAccessLength", 1401), ZT_OK);
    ASSERT_EQ(a.Execute("FileOperationExecute"), ZT_OK);
    EXPECT_EQ(a.GetEnum("FileOperationStatus"), "Failure");
    std::vector<uint8_t> stored;
    ASSERT_EQ(small.fileContents("UserSet2", &stored), ZT_OK);
    // A refused write is refused whole: none of its bytes are stored.
    EXPECT_EQ(stored.size(), 600u);
}

TEST_F(FileAccessTest, UserSetSaveAndLoad) {
    ASSERT_EQ(cam.setInt("Width", 320), ZT_OK);
    ASSERT_EQ(cam.setFloat("Gain", 6.0), ZT_OK);
    // Selected before TriggerMode is set, so the mode belongs to entry 2; both are saved.
    ASSERT_EQ(cam.setInt("TriggerSelector", 2), ZT_OK);
    ASSERT_EQ(cam.setInt("TriggerMode", 1), ZT_OK);
    ASSERT_EQ(cam.setInt("UserSetSelector", 1), ZT_OK);
    ASSERT_EQ(cam.execute("UserSetSave"), ZT_OK);

    ASSERT_EQ(cam.setInt("Width", 64), ZT_OK);
    ASSERT_EQ(cam.setFloat("Gain", 1.0), ZT_OK);
    // Cleared while entry 2 is still selected, so the load has to restore that very value. The
    // selector moves afterwards.
    ASSERT_EQ(cam.setInt("TriggerMode", 0), ZT_OK);
    ASSERT_EQ(cam.setInt("TriggerSelector", 0), ZT_OK);
    ASSERT_EQ(cam.execute("UserSetLoad"), ZT_OK);
    int64_t v = 0;
    double g = 0;
    EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
    EXPECT_EQ(v, 320);
    EXPECT_EQ(cam.getFloat("Gain", &g), ZT_OK);
    // 6.0 has an exact binary form, so plain equality holds after the round trip.
    EXPECT_EQ(g, 6.0);
    EXPECT_EQ(cam.getInt("TriggerSelector", &v), ZT_OK);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(cam.getInt("TriggerMode", &v), ZT_OK);
    EXPECT_EQ(v, 1);

    // The saved set travels as a file: copy UserSet1 into UserSet2 and load that.
    std::vector<uint8_t> set1 = ReadAll("UserSet1", 1056);
    ASSERT_FALSE(set1.empty());
    WriteAll("UserSet2", set1, 1056);
    // Going through the factory values first makes sure the 320 at the end comes from UserSet2 and
    // is not left over.
    ASSERT_EQ(cam.setInt("UserSetSelector", 0), ZT_OK);
    ASSERT_EQ(cam.execute("UserSetLoad"), ZT_OK);  // factory values
    EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
    EXPECT_EQ(v, 640);
    ASSERT_EQ(cam.setInt("UserSetSelector", 2), ZT_OK);
    ASSERT_EQ(cam.execute("UserSetLoad"), ZT_OK);
    EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
    EXPECT_EQ(v, 320);
}

TEST_F(FileAccessTest, PowerCycleLoadsTheDefaultSet) {
    ASSERT_EQ(cam.setInt("Width", 320), ZT_OK);
    ASSERT_EQ(cam.setInt("UserSetSelector", 2), ZT_OK);
    ASSERT_EQ(cam.execute("UserSetSave"), ZT_OK);
    ASSERT_EQ(cam.setInt("UserSetDefault", 2), ZT_OK);
    // Changed after the save, so this width and the height below must be lost in the power cycle.
    ASSERT_EQ(cam.setInt("Width", 64), ZT_OK);
    ASSERT_EQ(cam.setInt("Height", 100), ZT_OK);
    ASSERT_EQ(cam.execute("AcquisitionStart"), ZT_OK);
    cam.powerCycle();
    EXPECT_FALSE(cam.isAcquiring());
    int64_t v = 0;
    EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
    EXPECT_EQ(v, 320);  // from UserSet2
    EXPECT_EQ(cam.getInt("Height", &v), ZT_OK);
    EXPECT_EQ(v, 480);  // UserSet2 held the factory height
    EXPECT_EQ(cam.getInt("UserSetDefault", &v), ZT_OK);
    // The choice of default set survives the power cycle, though it was made after the save.
    EXPECT_EQ(v, 2);
    ASSERT_EQ(cam.setInt("UserSetDefault", 0), ZT_OK);
    cam.powerCycle();
    EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
    // With set 0 as default the factory width returns, although UserSet2 still holds 320.
    EXPECT_EQ(v, 640);
}

TEST_F(FileAccessTest, UserSetFailuresChangeNothing) {
    ASSERT_EQ(cam.setInt("UserSetSelector", 0), ZT_OK);
    EXPECT_EQ(cam.execute("UserSetSave"), ZT_E_ACCESS_DENIED);  // the factory set is fixed
    ASSERT_EQ(cam.setInt("UserSetSelector", 2), ZT_OK);
    EXPECT_EQ(cam.execute("UserSetLoad"), ZT_E_NO_DATA);  // never saved

    ASSERT_EQ(cam.setInt("UserSetSelector", 1), ZT_OK);
    ASSERT_EQ(cam.execute("UserSetSave"), ZT_OK);
    std::vector<uint8_t> blob;
    ASSERT_EQ(cam.fileContents("UserSet1", &blob), ZT_OK);
    // Neither the saved nor the factory width, so even a partial load would show.
    ASSERT_EQ(cam.setInt("Width", 64), ZT_OK);

    // Leaves the last entry incomplete.
    std::vector<uint8_t> cut(blob.begin(), blob.end() - 3);
    std::vector<uint8_t> badMagic = blob;
    badMagic[0] ^= 0xFF;
    // Find the Width entry (register 0x11010) and make its value leave the sensor.
    std::vector<uint8_t> tooWide = blob;
    // Entries follow an 8-byte header. Each has a 12-byte head, with the address in bytes 0 to 3
    // and the value's length in bytes 8 to 11, both big-endian, and then the value. If the Width
    // entry were not found, the blob would stay valid and the load below would fail the test by
    // succeeding.
    for (size_t at = 8; at + 12 <= tooWide.size();) {
        uint32_t address = uint32_t(tooWide[at]) << 24 | tooWide[at + 1] << 16 |
                           tooWide[at + 2] << 8 | tooWide[at + 3];
        uint32_t len = uint32_t(tooWide[at + 8]) << 24 | tooWide[at + 9] << 16 |
                       tooWide[at + 10] << 8 | tooWide[at + 11];
        if (address == 0x11010) {
            // The value begins 12 bytes into the entry as 00 00 02 80. Changing its third byte
            // gives 00 00 10 80, which is 0x1080.
            tooWide[at + 12 + 2] = 0x10;  // 640 becomes 4224
            break;
        }
        at += 12 + len;
    }
    for (const auto& bad : {cut, badMagic, tooWide}) {
        ASSERT_EQ(cam.setFileContents("UserSet1", bad), ZT_OK);
        // The blob is checked as a whole before anything is applied: in tooWide one bad value
        // spoils otherwise good entries, and Width still reads 64.
        EXPECT_EQ(cam.execute("UserSetLoad"), ZT_E_INVALID_PARAM);
        int64_t v = 0;
        EXPECT_EQ(cam.getInt("Width", &v), ZT_OK);
        EXPECT_EQ(v, 64);
    }
    // Locked parameters keep user sets from loading.
    ASSERT_EQ(cam.setFileContents("UserSet1", blob), ZT_OK);
    ASSERT_EQ(cam.setInt("TLParamsLocked", 1), ZT_OK);
    EXPECT_EQ(cam.execute("UserSetLoad"), ZT_E_ACCESS_DENIED);
    ASSERT_EQ(cam.setInt("TLParamsLocked", 0), ZT_OK);
    // The same blob loads once the lock is off, so the refusal before came from the lock and not
    // from the data.
    EXPECT_EQ(cam.execute("UserSetLoad"), ZT_OK);
}

}  // namespace
