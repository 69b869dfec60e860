/*
 * Checks how CCommonParameters fills its parameter groups from ini text, and what a missing file,
 * key or value leaves behind. AllKeys() pairs each key with a getter, and two tests walk that
 * table: one for the values before anything is read, one for the values after a full file. The
 * other tests write small files into the fixture's temporary directory and load them with
 * LoadConfigFile. A set MiniDumpFlag makes loading install the crash dump handler, which is state
 * of the whole process, so that case runs in a forked child.
 */
#include "Modules/Base/CommonParameters.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "Modules/Base/Common.h"
#include "Modules/Base/CrashDump.h"
#include "kit/TempDir.h"
#include "platform/ZtIniFile.h"

using namespace nsTessaro;
using tessaro_test::TempDirTest;

namespace {

// Every key of the file with the field it fills.
struct KeyField {
    // Compared by content with the previous row's section, so equal sections need not share one
    // pointer.
    const char* section;
    const char* key;
    // Returns double so that integer and float fields fit one signature; a 32-bit integer or a
    // float converts to double without loss, so EXPECT_EQ stays exact.
    std::function<double(const CCommonParameters&)> field;
    // What the getter gives on a fresh object. The image processing fields use -1, the others 0.
    double notSet;
};

// Built once, on the first call. Rows of one section must stay together, because
// EveryKeyFillsItsField writes a section header only where the section changes from one row to the
// next. A new key needs a row here to be covered by both table tests.
const std::vector<KeyField>& AllKeys() {
    static const std::vector<KeyField> keys = {
        {"COMMON", "ImageNodeNum",
         [](const CCommonParameters& p) { return p.GetCommonParams().nImageNodeNum; }, 0},
        {"COMMON", "SetTimeFlag",
         [](const CCommonParameters& p) { return p.GetCommonParams().nSetTimeFlag; }, 0},
        {"COMMON", "MiniDumpFlag",
         [](const CCommonParameters& p) { return p.GetCommonParams().nMiniDumpFlag; }, 0},
        {"GIGE", "GvcpTimeout",
         [](const CCommonParameters& p) { return p.GetGigEParams().nGvcpTimeout; }, 0},
        {"GIGE", "GvspTimeout",
         [](const CCommonParameters& p) { return p.GetGigEParams().nGvspTimeout; }, 0},
        {"GIGE", "RetryGvcpTimes",
         [](const CCommonParameters& p) { return p.GetGigEParams().nRetryGvcpTimes; }, 0},
        {"GIGE", "MaxResendPercent",
         [](const CCommonParameters& p) { return p.GetGigEParams().nMaxResendPercent; }, 0},
        {"GIGE", "ResendTimeout",
         [](const CCommonParameters& p) { return p.GetGigEParams().nResendTimeout; }, 0},
        {"GIGE", "ResendMaxRetryTimes",
         [](const CCommonParameters& p) { return p.GetGigEParams().nResendMaxRetryTimes; }, 0},
        {"GIGE", "ResendTimeInterval",
         [](const CCommonParameters& p) { return p.GetGigEParams().nResendTimeInterval; }, 0},
        {"GIGE", "AcquisitionDriveMode",
         [](const CCommonParameters& p) { return p.GetGigEParams().nAcquisitionDriveMode; }, 0},
        {"U3V", "TransferSize",
         [](const CCommonParameters& p) { return p.GetU3VParams().nTransferSize; }, 0},
        {"U3V", "TransferWays",
         [](const CCommonParameters& p) { return p.GetU3VParams().nTransferWays; }, 0},
        {"U3V", "EventBufferNum",
         [](const CCommonParameters& p) { return p.GetU3VParams().nEventBufferNum; }, 0},
        {"U3V", "StreamPayloadTimeout",
         [](const CCommonParameters& p) { return p.GetU3VParams().nStreamPayloadTimeout; }, 0},
        {"U3V", "SIControlRegTimeout",
         [](const CCommonParameters& p) { return p.GetU3VParams().nSIControlRegTimeout; }, 0},
        {"U3V", "SyncTimeout",
         [](const CCommonParameters& p) { return p.GetU3VParams().nSyncTimeout; }, 0},
        {"CAML", "DeviceBaudrate",
         [](const CCommonParameters& p) { return p.GetCamLParams().nDeviceBaudrate; }, 0},
        {"CAML", "GenCPTimeout",
         [](const CCommonParameters& p) { return p.GetCamLParams().nGenCPTimeout; }, 0},
        {"IMG_PROCESSING", "BayerCvtQuality",
         [](const CCommonParameters& p) { return p.GetImgProcessingParams().nBayerCvtQuality; },
         -1},
        {"IMG_PROCESSING", "BayerGammaValue",
         [](const CCommonParameters& p) { return p.GetImgProcessingParams().fBayerGammaValue; },
         -1},
        {"IMG_PROCESSING", "BayerCvtThreadNum",
         [](const CCommonParameters& p) { return p.GetImgProcessingParams().nBayerCvtThreadNum; },
         -1},
    };
    return keys;
}

class CommonParametersTest : public TempDirTest {};

}  // namespace

// A missing file is not an error: LoadConfigFile returns ZT_OK and the fields keep their initial
// values.
TEST_F(CommonParametersTest, WithoutTheFileEveryValueIsNotSet) {
    // Precondition for the last check. With a handler already installed in this process, that
    // check could not tell whether loading had installed one.
    ASSERT_FALSE(IsCrashDumpHandlerInstalled());
    CCommonParameters params;
    EXPECT_EQ(params.LoadConfigFile(tmp.File("missing.ini").c_str()), ZT_OK);
    for (const KeyField& k : AllKeys())
        EXPECT_EQ(k.field(params), k.notSet) << k.key;
    EXPECT_FALSE(IsCrashDumpHandlerInstalled());
}

// Gives the keys rising numbers, so a key stored in a neighbour's field shows up. ImageNodeNum
// gets 11, the two flags get 0 without using up a number, GvcpTimeout gets 12, and so on to
// BayerCvtThreadNum with 30.
TEST_F(CommonParametersTest, EveryKeyFillsItsField) {
    std::string text;
    std::string section;
    int value = 11;
    for (const KeyField& k : AllKeys()) {
        if (section != k.section) {
            section = k.section;
            text += "[" + section + "]\n";
        }
        // MiniDumpFlag and SetTimeFlag stay 0 here: applying them is tested on its own.
        int v = (std::string(k.key) == "MiniDumpFlag" || std::string(k.key) == "SetTimeFlag")
                    ? 0
                    : value++;
        text += std::string(k.key) + "=" + std::to_string(v) + "\n";
    }
    CCommonParameters params;
    ASSERT_EQ(params.LoadConfigFile(tmp.Write("CommonParameters.ini", text).c_str()), ZT_OK);
    // The second walk must start at 11 and skip the same two flags, or the expected numbers no
    // longer match those written.
    value = 11;
    for (const KeyField& k : AllKeys()) {
        int v = (std::string(k.key) == "MiniDumpFlag" || std::string(k.key) == "SetTimeFlag")
                    ? 0
                    : value++;
        EXPECT_EQ(k.field(params), v) << k.section << "/" << k.key;
    }
}

TEST_F(CommonParametersTest, ValuesReadLikeAtoiAndAtof) {
    std::string path =
        tmp.Write("CommonParameters.ini",
                  "[gige]\ngvcptimeout=abc\nGvspTimeout= 250ms \nRetryGvcpTimes=99999999999\n"
                  "MaxResendPercent=-99999999999\nResendTimeout=+7\n"
                  "[IMG_PROCESSING]\nBayerGammaValue=0.45\nBayerCvtQuality=2.9\n"
                  "BayerCvtThreadNum=-3\n[U3V]\nTransferSize=0x100\n");
    CCommonParameters params;
    params.LoadConfigFile(path.c_str());
    const IniGigEParams& g = params.GetGigEParams();
    EXPECT_EQ(g.nGvcpTimeout, 0) << "not a number gives 0; section and key ignore case";
    EXPECT_EQ(g.nGvspTimeout, 250) << "the number prefix counts";
    // 99999999999 is above the 32-bit maximum of 2147483647, so the result is the limit and not
    // the wrapped low bits.
    EXPECT_EQ(g.nRetryGvcpTimes, INT_MAX) << "out of range saturates";
    EXPECT_EQ(g.nMaxResendPercent, INT_MIN);
    EXPECT_EQ(g.nResendTimeout, 7);
    // The f suffix matters: the double 0.45 differs from the nearest float, and comparing with it
    // would fail.
    EXPECT_EQ(params.GetImgProcessingParams().fBayerGammaValue, 0.45f);
    // An integer read stops at the point, so 2.9 gives 2 and is not rounded to 3.
    EXPECT_EQ(params.GetImgProcessingParams().nBayerCvtQuality, 2);
    EXPECT_EQ(params.GetImgProcessingParams().nBayerCvtThreadNum, -3);
    EXPECT_EQ(params.GetU3VParams().nTransferSize, 0) << "decimal only";

    // 1e40 fits a double but exceeds the float maximum of about 3.4e38, so it turns into infinity
    // when stored in the float field.
    std::string big = tmp.Write("big.ini", "[IMG_PROCESSING]\nBayerGammaValue=1e40\n");
    params.LoadConfigFile(big.c_str());
    EXPECT_TRUE(isinf(params.GetImgProcessingParams().fBayerGammaValue));
}

// Plain atof follows LC_NUMERIC: under a comma locale it would stop at the point in 0.45 and give
// 0.
TEST_F(CommonParametersTest, DecimalPointIgnoresTheHostLocale) {
    // scripts/install-deps generates de_DE.UTF-8.
    const char* locale = setlocale(LC_NUMERIC, "de_DE.UTF-8");
    if (locale == nullptr)
        locale = setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    ASSERT_NE(locale, nullptr) << "no comma locale installed: run scripts/install-deps";
    // Copied into a string because the buffer behind localeconv() may change with the next
    // setlocale.
    const std::string point = localeconv()->decimal_point;
    std::string path =
        tmp.Write("CommonParameters.ini", "[IMG_PROCESSING]\nBayerGammaValue=0.45\n");
    CCommonParameters params;
    params.LoadConfigFile(path.c_str());
    // The locale belongs to the whole process, so it is put back before the checks and later tests
    // do not inherit it.
    setlocale(LC_NUMERIC, "C");
    // Proves that a comma locale was really active during the load; otherwise the check below
    // would show nothing.
    EXPECT_EQ(point, ",");
    EXPECT_EQ(params.GetImgProcessingParams().fBayerGammaValue, 0.45f);
}

TEST_F(CommonParametersTest, EachStartReadsTheFileAgainOverTheValues) {
    std::string path =
        tmp.Write("CommonParameters.ini",
                  "[GIGE]\nGvcpTimeout=500\nGvspTimeout=300\n[CAML]\nDeviceBaudrate=9600\n");
    CCommonParameters params;
    params.LoadConfigFile(path.c_str());
    EXPECT_EQ(params.GetGigEParams().nGvcpTimeout, 500);

    // A changed value is taken, an empty one and a removed key keep what was read before.
    tmp.Write("CommonParameters.ini", "[GIGE]\nGvcpTimeout=\nGvspTimeout=301\n");
    params.LoadConfigFile(path.c_str());
    EXPECT_EQ(params.GetGigEParams().nGvcpTimeout, 500);
    EXPECT_EQ(params.GetGigEParams().nGvspTimeout, 301);
    EXPECT_EQ(params.GetCamLParams().nDeviceBaudrate, 9600);

    // Without the file at all nothing changes.
    params.LoadConfigFile(tmp.File("gone.ini").c_str());
    EXPECT_EQ(params.GetGigEParams().nGvspTimeout, 301);
}

// The type argument picks which output is written: VALUE_INT fills i, VALUE_FLOAT fills f. An
// unknown type is refused, while a missing key is ZT_OK and leaves the output alone.
TEST_F(CommonParametersTest, ReadIniValueKnowsTwoTypes) {
    CIniFile ini;
    ini.Parse("[S]\nK=5\n");
    CCommonParameters params;
    // -9 differs from the 5 in the ini text, so an untouched output can be told from a written
    // one.
    int32_t i = -9;
    float f = -9.0f;
    EXPECT_EQ(params.ReadIniValue(ini, "S", "K", 3, &i, &f), ZT_E_NOT_SUPPORTED);
    EXPECT_EQ(i, -9);
    EXPECT_EQ(params.ReadIniValue(ini, "S", "K", CCommonParameters::VALUE_INT, &i, &f), ZT_OK);
    EXPECT_EQ(i, 5);
    EXPECT_EQ(params.ReadIniValue(ini, "S", "K", CCommonParameters::VALUE_FLOAT, &i, &f), ZT_OK);
    EXPECT_EQ(f, 5.0f);
    // i still holds 5 from the read above, which shows that a missing key does not reset it to 0.
    EXPECT_EQ(params.ReadIniValue(ini, "S", "Missing", CCommonParameters::VALUE_INT, &i, &f),
              ZT_OK);
    EXPECT_EQ(i, 5);
}

TEST(CommonParametersPath, IsBesideTheLibrary) {
    std::string dir;
    GetModuleDirectory(dir);
    ASSERT_FALSE(dir.empty());
    // The name is appended without a separator, so this relies on GetModuleDirectory ending its
    // result with a slash.
    EXPECT_EQ(CCommonParameters::GetConfigFilePath(), dir + "CommonParameters.ini");
    EXPECT_EQ(&CCommonParameters::GetInstance(), &CCommonParameters::GetInstance());
}

TEST_F(CommonParametersTest, MiniDumpFlagInstallsTheCrashDumpHandler) {
    std::string path =
        tmp.Write("CommonParameters.ini", "[COMMON]\nMiniDumpFlag=1\nSetTimeFlag=1\n");
    // In a child, so that this process keeps its own signal handlers.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CCommonParameters params;
        // The child inherits the parent's handler state, so the state before loading is part of
        // the result: exit code 0 needs a change from not installed to installed.
        bool before = IsCrashDumpHandlerInstalled();
        params.LoadConfigFile(path.c_str());
        // _exit leaves at once, so the child does not return into the test runner and go on with
        // the remaining tests.
        _exit(!before && IsCrashDumpHandlerInstalled() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
