// The ISP library as the stream loads it: configuration files accepted and refused (with the
// line at fault), and images through the configured steps against answers worked by hand.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Modules/LoadLibrary/ISPRecords.h"
#include "Tessaro/ZtErrorCode.h"
#include "kit/TempDir.h"

namespace {

// Drives the ISP shared library through five entry points looked up at run time. The fixture loads
// the library before each test, writes the configuration text to a temporary file, creates a
// handle from it and keeps that handle so that TearDown can destroy it. Images then go through
// Process, which fills one parameter record with pointers into the caller's vectors; the library
// returns sizes and pixel type in the same record. The tests compare statuses, reported lines and
// output bytes with fixed answers.
constexpr uint32_t kMono8 = 0x01080001;
constexpr uint32_t kRGB8 = 0x02180014;
constexpr uint32_t kMono16 = 0x01100007;

struct IspLib {
    void* so = nullptr;
    uint32_t (*create)(void**, const char*, uint32_t, void*) = nullptr;
    uint32_t (*process)(void*, uint32_t, void*, uint32_t) = nullptr;
    uint32_t (*destroy)(void*) = nullptr;
    uint32_t (*getValue)(void*, uint32_t, void*) = nullptr;
    uint32_t (*setValue)(void*, uint32_t, const void*) = nullptr;

    // dlsym gives an untyped address, so the cast trusts the pointer types declared above: they
    // must match the library's real signatures. A failed assertion returns from Get only, and Load
    // goes on to the next name.
    template <typename F>
    void Get(F& f, const char* name) {
        f = reinterpret_cast<F>(dlsym(so, name));
        ASSERT_NE(f, nullptr) << name;
    }
    void Load() {
        so = dlopen(TESSARO_LIB_DIR "/libZtISPControl.so", RTLD_NOW | RTLD_LOCAL);
        // Load must stop here on failure, because dlsym with a null handle searches the global
        // scope on Linux instead of failing.
        ASSERT_NE(so, nullptr) << dlerror();
        Get(create, "ZT_ISP_CreateHandle");
        Get(process, "ZT_ISP_Process");
        Get(destroy, "ZT_ISP_DestroyHandle");
        Get(getValue, "ZT_ISP_GetValue");
        Get(setValue, "ZT_ISP_SetValue");
    }
};

class IspPipeline : public ::testing::Test {
  protected:
    IspLib lib;
    tessaro_test::TempDir dir;
    std::vector<void*> handles;

    // A fatal failure inside Load or Get becomes one of SetUp, so the test body is skipped and no
    // null function pointer is called.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(lib.Load()); }
    void TearDown() override {
        for (void* h : handles)
            EXPECT_EQ(lib.destroy(h), ZT_OK);
    }
    // A handle for images up to nWidth x nHeight from that file text; *pLine gets the line the
    // library reports.
    uint32_t Create(const std::string& text, void** ph, uint32_t* pLine = nullptr,
                    uint32_t nWidth = 16, uint32_t nHeight = 16) {
        ISPCreateInfo info{};
        info.nWidth = nWidth;
        info.nHeight = nHeight;
        *ph = nullptr;
        const std::string path = dir.Write("isp.cfg", text);
        const uint32_t nStatus = lib.create(ph, path.c_str(), 0, &info);
        // Only handles from a successful create are kept, so TearDown never destroys one that was
        // refused.
        if (nStatus == ZT_OK)
            handles.push_back(*ph);
        // Copied on failure as well as on success, since the refusal tests need the line at fault.
        if (pLine != nullptr)
            *pLine = info.nErrorLine;
        return nStatus;
    }
    // The record is cleared on each call, so results of an earlier call cannot pass for new ones.
    // The size of out is the capacity told to the library: the caller must size it first, and both
    // vectors must outlive the call.
    uint32_t Process(void* h, const std::vector<uint8_t>& in, uint32_t w, uint32_t ht,
                     uint32_t type, std::vector<uint8_t>& out, ISPProcessParam* pParam) {
        *pParam = ISPProcessParam{};
        pParam->nInWidth = w;
        pParam->nInHeight = ht;
        pParam->enInPixelType = type;
        pParam->pInData = in.data();
        pParam->nInDataLen = static_cast<uint32_t>(in.size());
        pParam->pOutBuf = out.data();
        pParam->nOutBufSize = static_cast<uint32_t>(out.size());
        return lib.process(h, kISPProcessImage, pParam, sizeof(*pParam));
    }
};

TEST_F(IspPipeline, AcceptsEveryStepAndLayout) {
    // Several values sit on the limits of their ranges, such as contrast 1 and 10000 or sharpen
    // 1000 15 255. The refusal table below holds their neighbours just outside: 0, 10001, 16 and
    // 256.
    const char* kTexts[] = {
        "version 1\n",
        "# only a comment first\n\nversion 1\n",
        "version 1\r\ncontrast 150\r\n",
        "version 1\ncontrast 1\ncontrast 10000\n",
        "version 1\nsharpen 0 1 0\nsharpen 1000 15 255  # strongest\n",
        "version 1\ndenoise 0\ndenoise 100\n",
        "version 1\nrotate 90\nrotate 180\nrotate 270\n",
        "version 1\n\tflip vertical\n  flip   horizontal\n",
    };
    for (const char* text : kTexts) {
        void* h = nullptr;
        uint32_t nLine = 99;
        EXPECT_EQ(Create(text, &h, &nLine), ZT_OK) << text;
        EXPECT_NE(h, nullptr) << text;
        EXPECT_EQ(nLine, 0u) << text;
    }
}

TEST_F(IspPipeline, RefusesBadFilesAtTheirLine) {
    // The second line is 302 characters long and is refused although it is a comment, so the
    // length limit applies before comments are dropped.
    std::string strLong = "version 1\n# " + std::string(300, 'x') + "\n";
    std::string strMany = "version 1\n";
    for (int i = 0; i < 33; ++i)
        strMany += "contrast 100\n";
    // When the version line never comes, the line reported is one past the last line end: empty
    // text gives 1, and the comment text with two line ends gives 3.
    struct Case {
        std::string text;
        uint32_t nLine;
    } kCases[] = {
        {"", 1},
        {"# nothing but comments\n\n", 3},
        {"contrast 150\n", 1},
        {"version 2\n", 1},
        {"version 1 extra\n", 1},
        {"version 1\nversion 1\n", 2},
        {"version 1\nblur 3\n", 2},
        {"version 1\ncontrast\n", 2},
        {"version 1\ncontrast 0\n", 2},
        {"version 1\ncontrast 10001\n", 2},
        {"version 1\ncontrast -5\n", 2},
        {"version 1\ncontrast 1.5\n", 2},
        {"version 1\ncontrast 99999999999\n", 2},
        {"version 1\nsharpen 100 1\n", 2},
        {"version 1\nsharpen 100 0 0\n", 2},
        {"version 1\nsharpen 100 16 0\n", 2},
        {"version 1\nsharpen 100 1 256\n", 2},
        {"version 1\ndenoise 101\n", 2},
        {"version 1\n\nrotate 45\n", 3},
        {"version 1\nrotate 90 90\n", 2},
        {"version 1\nflip diagonal\n", 2},
        {strLong, 2},
        {strMany, 34},
    };
    for (const Case& c : kCases) {
        void* h = reinterpret_cast<void*>(1);
        uint32_t nLine = 0;
        EXPECT_EQ(Create(c.text, &h, &nLine), ZT_E_INVALID_PARAM) << c.text;
        EXPECT_EQ(h, nullptr) << c.text;
        EXPECT_EQ(nLine, c.nLine) << c.text;
    }
}

TEST_F(IspPipeline, RefusesWhatIsNotAFileOrARecord) {
    ISPCreateInfo info{};
    info.nWidth = 8;
    info.nHeight = 8;
    void* h = nullptr;
    EXPECT_EQ(lib.create(&h, (dir.Path() + "/missing.cfg").c_str(), 0, &info), ZT_E_FILE);
    // A directory exists but is not a regular file, and gets the same status as a missing path.
    EXPECT_EQ(lib.create(&h, dir.Path().c_str(), 0, &info), ZT_E_FILE);
    EXPECT_EQ(info.nErrorLine, 0u);
    // This file has 70010 bytes. Its second line is also too long, yet a file error is expected,
    // so the size limit comes before any complaint about a line.
    const std::string strBig = dir.Write("big.cfg", "version 1\n" + std::string(70000, '#'));
    EXPECT_EQ(lib.create(&h, strBig.c_str(), 0, &info), ZT_E_FILE);
    const std::string strGood = dir.Write("good.cfg", "version 1\n");
    // Each call from here spoils one argument and keeps the others usable, so the refusal can only
    // come from that argument.
    EXPECT_EQ(lib.create(nullptr, strGood.c_str(), 0, &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.create(&h, nullptr, 0, &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.create(&h, strGood.c_str(), 0, nullptr), ZT_E_INVALID_PARAM);
    info.nWidth = 0;
    EXPECT_EQ(lib.create(&h, strGood.c_str(), 0, &info), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.destroy(nullptr), ZT_E_HANDLE);
    // The record is null too, so this also fixes the order of checks: the handle comes first.
    EXPECT_EQ(lib.process(nullptr, kISPProcessImage, nullptr, 88), ZT_E_HANDLE);
}

// 3 x 2 Mono8 through contrast 200, rotate 90 (clockwise), flip horizontal.
TEST_F(IspPipeline, ProcessesStepsInFileOrder) {
    void* h = nullptr;
    ASSERT_EQ(Create("version 1\ncontrast 200\nrotate 90\nflip horizontal\n", &h), ZT_OK);
    const std::vector<uint8_t> in = {100, 128, 140,  //
                                     0,   200, 255};
    // contrast: 128 + 2 (in - 128) clamped
    //   72 128 152
    //    0 255 255
    // rotate 90 clockwise (2 wide, 3 high): row r = column r read bottom-up
    //    0  72
    //  255 128
    //  255 152
    // flip horizontal: each row mirrored
    const std::vector<uint8_t> expected = {72, 0, 128, 255, 152, 255};
    // The filler 0xEE (238) is not among the expected values, so a byte left unwritten would show.
    std::vector<uint8_t> out(6, 0xEE);
    ISPProcessParam p{};
    ASSERT_EQ(Process(h, in, 3, 2, kMono8, out, &p), ZT_OK);
    EXPECT_EQ(out, expected);
    EXPECT_EQ(p.nOutWidth, 2u);
    EXPECT_EQ(p.nOutHeight, 3u);
    EXPECT_EQ(p.enOutPixelType, kMono8);
    EXPECT_EQ(p.nOutDataLen, 6u);

    // The same steps in the other order give another answer: the order is the file's.
    void* hOther = nullptr;
    // Contrast works on each pixel alone, so moving it changes nothing here; the different answer
    // comes from swapping flip and rotate.
    ASSERT_EQ(Create("version 1\nflip horizontal\nrotate 90\ncontrast 200\n", &hOther), ZT_OK);
    ASSERT_EQ(Process(hOther, in, 3, 2, kMono8, out, &p), ZT_OK);
    // flip: 140 128 100 / 255 200 0; rotate: 255 140 / 200 128 / 0 100; contrast after
    EXPECT_EQ(out, (std::vector<uint8_t>{255, 152, 255, 128, 0, 72}));
}

TEST_F(IspPipeline, RgbWithoutStepsPassesUnchanged) {
    void* h = nullptr;
    ASSERT_EQ(Create("version 1\n", &h), ZT_OK);
    std::vector<uint8_t> in(4 * 2 * 3);
    // The largest value is 23 * 11 = 253, so nothing wraps and all 24 bytes differ; any swapped
    // channel or pixel would be seen.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<uint8_t>(i * 11);
    std::vector<uint8_t> out(in.size());
    ISPProcessParam p{};
    ASSERT_EQ(Process(h, in, 4, 2, kRGB8, out, &p), ZT_OK);
    EXPECT_EQ(out, in);
    EXPECT_EQ(p.enOutPixelType, kRGB8);
}

TEST_F(IspPipeline, RefusesImagesItCannotTake) {
    void* h = nullptr;
    ASSERT_EQ(Create("version 1\nrotate 180\n", &h, nullptr, 4, 4), ZT_OK);
    // 64 bytes are more than the 20 that a 5 x 4 Mono8 image needs, so the first two refusals are
    // due to the dimensions and not to short buffers.
    std::vector<uint8_t> in(64, 7);
    std::vector<uint8_t> out(64, 0xEE);
    ISPProcessParam p{};
    EXPECT_EQ(Process(h, in, 5, 4, kMono8, out, &p), ZT_E_INVALID_PARAM);  // wider than the handle
    EXPECT_EQ(Process(h, in, 4, 5, kMono8, out, &p), ZT_E_INVALID_PARAM);  // higher
    EXPECT_EQ(Process(h, in, 4, 4, kMono16, out, &p), ZT_E_NOT_SUPPORTED);
    in.resize(15);
    EXPECT_EQ(Process(h, in, 4, 4, kMono8, out, &p), ZT_E_INVALID_PARAM);  // short input
    in.resize(16);
    out.resize(15);
    EXPECT_EQ(Process(h, in, 4, 4, kMono8, out, &p), ZT_E_OVERFLOW);
    // The needed size is reported even on overflow, so a caller can enlarge the buffer and try
    // again.
    EXPECT_EQ(p.nOutDataLen, 16u);
    EXPECT_EQ(out, std::vector<uint8_t>(15, 0xEE));  // nothing written
    EXPECT_EQ(lib.process(h, 2, &p, sizeof(p)), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.process(h, kISPProcessImage, &p, 87), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.process(h, kISPProcessImage, nullptr, 88), ZT_E_INVALID_PARAM);
    uint32_t nValue = 0;
    EXPECT_EQ(lib.getValue(h, 1, &nValue), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(lib.setValue(h, 1, &nValue), ZT_E_NOT_SUPPORTED);
    // A smaller image than the handle's size is taken.
    out.assign(4, 0);
    in = {1, 2, 3, 4};
    // The handle still works after all the refusals above. Rotating by 180 degrees reverses the
    // pixel order, so 1 2 3 4 becomes 4 3 2 1.
    ASSERT_EQ(Process(h, in, 2, 2, kMono8, out, &p), ZT_OK);
    EXPECT_EQ(out, (std::vector<uint8_t>{4, 3, 2, 1}));
}

}  // namespace
