// Start and stop of the simulated GigE camera: the description it serves, the port's lock,
// one camera per process, refused input, and the register helpers.
#include "SimGigEHelpers.h"

#include "kit/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace simgige_test;

namespace {

// The tests open and look up this file by name, so the path built here has to be the one the
// camera locks. An empty TMPDIR counts as unset: both give /tmp/tessaro-gvcp-3956.lock.
std::string LockPath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/tessaro-gvcp-3956.lock";
}

// Whether this process holds the port's lock, from the kernel's table of locks (other
// processes may hold it too: a check of "free" would race them).
bool LockHeldHere() {
    struct stat st {};
    // No file means that nobody can hold a lock on it.
    if (::stat(LockPath().c_str(), &st) != 0)
        return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    // The delimiters make both numbers match as whole fields. With the spaces, process 123 does
    // not match 1234; with the colon in front, inode 45 does not match 145.
    const std::string pid = " " + std::to_string(::getpid()) + " ";
    const std::string inode = ":" + std::to_string(st.st_ino) + " ";
    // One line must carry the lock's kind, the process and the inode together, since a process can
    // hold locks on several files. If the table cannot be opened, the loop does not run and the
    // answer is false.
    while (std::getline(locks, line))
        if (line.find("FLOCK") != std::string::npos && line.find(pid) != std::string::npos &&
            line.find(inode) != std::string::npos)
            return true;
    return false;
}

}  // namespace

// Two rounds in one process show that a stop gives back everything the next start needs. The
// second serial shows that nothing of the first camera lingers in the registers.
TEST(SimGigECamera, StartsAndStopsTwiceServingOurDescription) {
    const std::string xml = ReadFile(OutFile(ZTSIM_GEV_DESCRIPTION_FILE));
    // ReadFile gives an empty string for a file it cannot open, so without this check a missing
    // description could go unnoticed until the comparisons below.
    ASSERT_GT(xml.size(), 1000u) << "the description is installed beside the binaries";
    for (const char* serial : {"SIMA01", "SIMB02"}) {
        void* cam = nullptr;
        ASSERT_EQ(ZTSIM_StartGigECamera(serial, nullptr, &cam), ZT_OK) << serial;
        ASSERT_NE(cam, nullptr);
        EXPECT_TRUE(LockHeldHere()) << "the camera holds the port's lock";
        EXPECT_EQ(ReadText(cam, 0x00D8, 16), serial);
        // The URL holds the file name, the address and the length, the last two in hexadecimal
        // without a prefix: a description of 1000 bytes would end in "3e8".
        EXPECT_EQ(FirstUrl(cam), "Local:TessaroSimGigE.xml;10000;" + Hex(xml.size()));
        char path[4096];
        uint32_t length = 0;
        ASSERT_EQ(ZTSIM_GetGigEDescriptionPath(cam, path, sizeof path, &length), ZT_OK);
        EXPECT_EQ(ReadFile(path), xml);
        // A buffer one byte short of the length just reported must be refused, which shows that
        // the length is the exact need.
        EXPECT_EQ(ZTSIM_GetGigEDescriptionPath(cam, path, length - 1, &length),
                  ZT_E_BUFFER_TOO_SMALL);
        EXPECT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);
        EXPECT_FALSE(LockHeldHere());
        EXPECT_EQ(ZTSIM_StopGigECamera(cam), ZT_E_HANDLE) << "stopped once only";
        uint32_t v = 0;
        // The stopped handle is refused by the register helpers too, not only by a second stop.
        EXPECT_EQ(ZTSIM_ReadGigERegister(cam, ZTSIM_GEV_REG_WIDTH, &v), ZT_E_HANDLE);
    }
}

TEST(SimGigECamera, ServesAZippedDescriptionUnderItsOwnName) {
    const std::string zip = ReadFile(OutFile(ZTSIM_GEV_DESCRIPTION_ZIP));
    ASSERT_GT(zip.size(), 100u);
    // Zip archives begin with the letters PK, so this proves that the served file is an archive
    // and not the plain text under another name.
    ASSERT_EQ(zip.compare(0, 2, "PK"), 0);
    void* cam = nullptr;
    ASSERT_EQ(ZTSIM_StartGigECamera("SIMZ01", OutFile(ZTSIM_GEV_DESCRIPTION_ZIP).c_str(), &cam),
              ZT_OK);
    // Name and length are those of the archive itself, not of the description packed in it.
    EXPECT_EQ(FirstUrl(cam), "Local:TessaroSimGigE.zip;10000;" + Hex(zip.size()));
    EXPECT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);
}

TEST(SimGigECamera, OneCameraPerProcessAndAHeldLockTimesOut) {
    void* cam = nullptr;
    ASSERT_EQ(ZTSIM_StartGigECamera(nullptr, nullptr, &cam), ZT_OK);
    EXPECT_EQ(ReadText(cam, 0x00D8, 16), "SIMGEV01") << "the default serial";
    // The pointer starts out non-null, so that the null check below proves that the failed start
    // cleared it.
    void* second = reinterpret_cast<void*>(1);
    // A second camera in the same process is a bad state, told apart from a lock held elsewhere,
    // which gives ZT_E_NOT_READY below.
    EXPECT_EQ(ZTSIM_StartGigECameraEx("SIMC02", nullptr, 100, &second), ZT_E_BAD_STATE);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);

    // Another holder of the lock: the start waits its time, then says so.
    int fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file, not to the process. This descriptor therefore shuts
    // out the camera's own one, and the test can play the other holder without a second process.
    // The call waits if another suite has the lock.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // cam still holds the stopped handle from above, so the null check that follows shows that a
    // timed-out start clears it as well.
    EXPECT_EQ(ZTSIM_StartGigECameraEx("SIMC03", nullptr, 200, &cam), ZT_E_NOT_READY);
    EXPECT_EQ(cam, nullptr);
    ::close(fd);
    // Other suites may take the lock first: the ordinary wait.
    ASSERT_EQ(ZTSIM_StartGigECamera("SIMC03", nullptr, &cam), ZT_OK);
    EXPECT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);
}

TEST(SimGigECamera, BadInputIsRefusedWithoutAStart) {
    tessaro_test::TempDir dir;
    // The content is a good description and only the ending .txt is wrong, so the name alone can
    // cause the refusal.
    const std::string wrongName =
        dir.Write("camera.txt", ReadFile(OutFile(ZTSIM_GEV_DESCRIPTION_FILE)));
    // The flag tells a null description, which selects the default one, from an empty string,
    // which is refused; a std::string cannot express null. SIXTEENCHARSLONG has 16 characters and
    // leaves no room for a terminator in the 16-byte field. A missing file gives ZT_E_FILE, while
    // a directory is an invalid parameter.
    struct Case {
        const char* serial;
        std::string description;
        bool useDescription;
        uint32_t status;
    } cases[] = {
        {"", "", false, ZT_E_INVALID_PARAM},
        {"SIXTEENCHARSLONG", "", false, ZT_E_INVALID_PARAM},
        {"HAS SPACE", "", false, ZT_E_INVALID_PARAM},
        {"TAB\t1", "", false, ZT_E_INVALID_PARAM},
        {"SIMD01", "", true, ZT_E_INVALID_PARAM},
        {"SIMD01", dir.Path() + "/missing.xml", true, ZT_E_FILE},
        {"SIMD01", dir.Path(), true, ZT_E_INVALID_PARAM},
        {"SIMD01", wrongName, true, ZT_E_INVALID_PARAM},
    };
    for (const Case& c : cases) {
        void* cam = reinterpret_cast<void*>(1);
        EXPECT_EQ(ZTSIM_StartGigECamera(c.serial,
                                        c.useDescription ? c.description.c_str() : nullptr, &cam),
                  c.status)
            << "'" << c.serial << "' " << c.description;
        EXPECT_EQ(cam, nullptr);
    }
    // With nowhere to put the handle, the caller could not stop the camera again, so the start is
    // refused.
    EXPECT_EQ(ZTSIM_StartGigECamera("SIMD01", nullptr, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_FALSE(LockHeldHere()) << "a refused start leaves the port's lock";
    // A fifteen-character serial fills the field up to its terminator.
    void* cam = nullptr;
    ASSERT_EQ(ZTSIM_StartGigECamera("FIFTEENCHARSLNG", nullptr, &cam), ZT_OK);
    EXPECT_EQ(ReadText(cam, 0x00D8, 16), "FIFTEENCHARSLNG");
    EXPECT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);
    EXPECT_EQ(ZTSIM_StopGigECamera(nullptr), ZT_E_HANDLE);
}

TEST(SimGigECamera, RegisterHelpersCheckTheirInput) {
    void* cam = nullptr;
    ASSERT_EQ(ZTSIM_StartGigECamera("SIMR01", nullptr, &cam), ZT_OK);
    uint32_t w = 0, h = 0, payload = 0;
    ASSERT_EQ(ZTSIM_GetGigEImageSize(cam, &w, &h), ZT_OK);
    EXPECT_EQ(w, 512u);
    EXPECT_EQ(h, 512u);

    ASSERT_EQ(ZTSIM_SetGigEImageSize(cam, 320, 240), ZT_OK);
    ASSERT_EQ(ZTSIM_SetGigEPixelFormat(cam, 0x01100007u), ZT_OK);  // Mono16
    ASSERT_EQ(ZTSIM_GetGigEPayloadSize(cam, &payload), ZT_OK);
    // Mono16 takes two bytes a pixel: 320 * 240 * 2 = 153600.
    EXPECT_EQ(payload, 320u * 240u * 2u);
    ASSERT_EQ(ZTSIM_SetGigEFramePeriod(cam, 20000), ZT_OK);
    uint32_t v = 0;
    ASSERT_EQ(ZTSIM_ReadGigERegister(cam, ZTSIM_GEV_REG_FRAME_PERIOD_US, &v), ZT_OK);
    EXPECT_EQ(v, 20000u);
    // The offset leaves 2048 - 2000 = 48 columns of the sensor, so below a width of 49 is refused
    // and 48 is taken.
    ASSERT_EQ(ZTSIM_WriteGigERegister(cam, ZTSIM_GEV_REG_OFFSET_X, 2000), ZT_OK);

    // Sizes past the sensor (with the offset), unknown formats, periods out of bounds.
    EXPECT_EQ(ZTSIM_SetGigEImageSize(cam, 49, 240), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_SetGigEImageSize(cam, 0, 240), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_SetGigEImageSize(cam, 48, 2049), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_SetGigEImageSize(cam, 48, 2048), ZT_OK);
    EXPECT_EQ(ZTSIM_SetGigEPixelFormat(cam, 0x01100003u), ZT_E_INVALID_PARAM)
        << "Mono10 is not generated";
    EXPECT_EQ(ZTSIM_SetGigEPixelFormat(cam, 0x81100003u), ZT_E_INVALID_PARAM) << "nor VK Mono10";
    // The two refused periods lie one microsecond outside the span from 1 ms to 1 s.
    EXPECT_EQ(ZTSIM_SetGigEFramePeriod(cam, 999), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_SetGigEFramePeriod(cam, 1000001), ZT_E_INVALID_PARAM);
    // Register addresses must be multiples of four, which 0x0102 and 0x0101 are not. 0x10000 is
    // where the description URL points, and the register helpers do not reach it.
    EXPECT_EQ(ZTSIM_ReadGigERegister(cam, 0x0102, &v), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_ReadGigERegister(cam, 0x10000, &v), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_WriteGigERegister(cam, 0x0101, 1), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_ReadGigERegister(cam, ZTSIM_GEV_REG_WIDTH, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_GetGigEImageSize(cam, &w, nullptr), ZT_E_INVALID_PARAM);
    EXPECT_EQ(ZTSIM_GetGigEPayloadSize(cam, nullptr), ZT_E_INVALID_PARAM);
    int other = 0;
    // A pointer that no start returned is refused as a handle, as a stopped camera is.
    EXPECT_EQ(ZTSIM_ReadGigERegister(&other, ZTSIM_GEV_REG_WIDTH, &v), ZT_E_HANDLE);
    EXPECT_EQ(ZTSIM_SetGigEImageSize(&other, 16, 16), ZT_E_HANDLE);
    // The last accepted size was 48 x 2048, and the refused calls, through this handle or the
    // foreign one, must not have changed it.
    ASSERT_EQ(ZTSIM_ReadGigERegister(cam, ZTSIM_GEV_REG_WIDTH, &v), ZT_OK);
    EXPECT_EQ(v, 48u) << "refused sizes leave the register";
    EXPECT_EQ(ZTSIM_StopGigECamera(cam), ZT_OK);
}

TEST(SimGigECamera, TheDefaultDescriptionLiesBesideTheProgram) {
    char path[4096];
    uint32_t length = 0;
    // A null buffer of size zero is answered as too small, not as an invalid parameter.
    ASSERT_EQ(ZTSIM_GetDefaultGigEDescriptionPath(nullptr, 0, &length), ZT_E_BUFFER_TOO_SMALL);
    ASSERT_EQ(ZTSIM_GetDefaultGigEDescriptionPath(path, sizeof path, &length), ZT_OK);
    // The length counts the terminator: a path of 10 characters gives 11.
    EXPECT_EQ(std::string(path).size() + 1, length);
    EXPECT_EQ(ReadFile(path), ReadFile(OutFile(ZTSIM_GEV_DESCRIPTION_FILE)));
    // The length pointer is required even when the buffer is large enough.
    EXPECT_EQ(ZTSIM_GetDefaultGigEDescriptionPath(path, sizeof path, nullptr), ZT_E_INVALID_PARAM);
}

TEST(SimGigECamera, TheStillPatternChecksFormatAndBuffer) {
    uint8_t buf[4 * 2 * 3] = {};
    struct Case {
        uint32_t format, width, height, size;
        bool withBuffer;
        uint32_t status;
    };
    // A 4 x 2 picture needs 8 bytes in Mono8, 16 in Mono16 and 24 in RGB8, so 7 and 15 are one
    // byte short. A null buffer counts as too small whatever size is given. The last three cases
    // have room enough, so the format or the zero width is what gets refused.
    const Case cases[] = {
        {ZTSIM_GEV_PIXEL_MONO8, 4, 2, 8, true, ZT_OK},
        {ZTSIM_GEV_PIXEL_MONO8, 4, 2, 7, true, ZT_E_BUFFER_TOO_SMALL},
        {ZTSIM_GEV_PIXEL_MONO16, 4, 2, 15, true, ZT_E_BUFFER_TOO_SMALL},
        {ZTSIM_GEV_PIXEL_RGB8, 4, 2, 24, true, ZT_OK},
        {ZTSIM_GEV_PIXEL_RGB8, 4, 2, 24, false, ZT_E_BUFFER_TOO_SMALL},
        {ZTSIM_GEV_PIXEL_JPEG, 4, 2, 24, true, ZT_E_INVALID_PARAM},
        {0x01100003u, 4, 2, 24, true, ZT_E_INVALID_PARAM},
        {ZTSIM_GEV_PIXEL_MONO8, 0, 2, 24, true, ZT_E_INVALID_PARAM},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZTSIM_FillGigEStillPattern(c.format, c.width, c.height,
                                             c.withBuffer ? buf : nullptr, c.size),
                  c.status)
            << std::hex << c.format << " " << std::dec << c.size;
    // Pixels lie row by row: (3, 1) is number 1 * 4 + 3 = 7 and starts at byte 21. Its values are
    // 4 * 3 = 12, 5 * 1 = 5 and 2 * (3 + 1) = 8.
    ASSERT_EQ(ZTSIM_FillGigEStillPattern(ZTSIM_GEV_PIXEL_RGB8, 4, 2, buf, sizeof buf), ZT_OK);
    // Pixel (3, 1): R 4x, G 5y, B 2(x + y).
    EXPECT_EQ(buf[3 * 7 + 0], 12);
    EXPECT_EQ(buf[3 * 7 + 1], 5);
    EXPECT_EQ(buf[3 * 7 + 2], 8);
}
