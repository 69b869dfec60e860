// Firmware upgrade through the file access of a device's description, against a device of
// the test's own (the fake camera has no file access): the file arrives whole, in chunks of
// the device's buffer, and the progress reaches 100.
#include "FileDevice.h"
#include "SdkLibrary.h"

#include "kit/TempDir.h"

#include <string>

using gige_test::SdkLibrary;
using namespace gevproto;

namespace {

using gige_test::FileDevice;
using gige_test::Form;

void* ConnectTo(SdkLibrary& lib, uint16_t port) {
    void* h = nullptr;
    EXPECT_EQ(lib.ZT_GEV_CreateHandle(&h, 0, nullptr), ZT_OK);
    ZT_GEV_CONNECT_INFO ci = gige_test::ConnectInfo(0x7F000001, 0x7F000001, port);
    EXPECT_EQ(lib.ZT_GEV_ConnectDevice(h, &ci, 3, 0), ZT_OK);
    return h;
}

}  // namespace

class SdkUpgradeForms : public ::testing::TestWithParam<Form> {};

// The description's file access is found whether the device keeps it plain or zipped.
TEST_P(SdkUpgradeForms, FirmwareGoesToTheFirmwareFile) {
    SdkLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    FileDevice dev(true, GetParam());
    void* h = ConnectTo(lib, dev.Port());
    tessaro_test::TempDir dir;
    std::string image(1300, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 7 + 1);
    std::string path = dir.Write("fw.bin", image);

    std::atomic<bool> done{false};
    std::atomic<uint32_t> status{0xFFFFFFFF};
    std::thread upgrade([&] {
        status = lib.ZT_GEV_LocalUpgrade(h, path.c_str());
        done = true;
    });
    uint32_t progress = 0, last = 0;
    bool monotonic = true;
    while (!done.load()) {
        ASSERT_EQ(lib.ZT_GEV_GetUpgradeProcess(h, &progress), ZT_OK);
        monotonic = monotonic && progress >= last && progress <= 100;
        last = progress;
    }
    upgrade.join();
    ASSERT_EQ(status.load(), ZT_OK);
    EXPECT_TRUE(monotonic);
    ASSERT_EQ(lib.ZT_GEV_GetUpgradeProcess(h, &progress), ZT_OK);
    EXPECT_EQ(progress, 100u);
    std::vector<uint8_t> got = dev.File(5);
    EXPECT_EQ(std::string(got.begin(), got.end()), image);
    EXPECT_EQ(dev.Writes(), 3);  // 512 + 512 + 276: the device's buffer size
    EXPECT_TRUE(dev.WasClosed());
    EXPECT_TRUE(dev.File(0).empty()) << "no other file touched";

    std::string empty = dir.Write("empty.bin", "");
    EXPECT_EQ(lib.ZT_GEV_LocalUpgrade(h, empty.c_str()), ZT_E_INVALID_PARAM);
    EXPECT_EQ(lib.ZT_GEV_LocalUpgrade(h, dir.File("missing.bin").c_str()), ZT_E_FILE);
    EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
}

std::string FormName(const ::testing::TestParamInfo<Form>& i) {
    static const char* const kNames[] = {"Plain", "Zipped", "ZippedStored", "ZipDamaged",
                                         "ZipSizeLies"};
    return kNames[int(i.param)];
}

INSTANTIATE_TEST_SUITE_P(Descriptions, SdkUpgradeForms,
                         ::testing::Values(Form::Plain, Form::Zipped, Form::ZippedStored),
                         FormName);

// Without a usable file access nothing is written: a description without one (plain or
// zipped) or an archive that does not survive its check sum.
TEST(SdkUpgrade, WithoutFileAccessTheUpgradeIsNotOffered) {
    SdkLibrary lib;
    ASSERT_TRUE(lib.Loaded());
    tessaro_test::TempDir dir;
    std::string path = dir.Write("fw.bin", "firmware");
    const struct {
        bool withFileAccess;
        Form form;
    } cases[] = {{false, Form::Plain},
                 {false, Form::Zipped},
                 {true, Form::ZipDamaged},
                 {true, Form::ZipSizeLies}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.form));
        FileDevice dev(c.withFileAccess, c.form);
        void* h = ConnectTo(lib, dev.Port());
        EXPECT_EQ(lib.ZT_GEV_LocalUpgrade(h, path.c_str()), ZT_E_NOT_SUPPORTED);
        EXPECT_EQ(dev.Writes(), 0);
        EXPECT_FALSE(dev.WasClosed()) << "no file was opened";
        EXPECT_EQ(lib.ZT_GEV_DestroyHandle(h), ZT_OK);
    }
}
