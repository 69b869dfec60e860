// The GigE device's description: the machine-wide cache round trip, a changed description,
// names from the camera kept inside the cache, a zipped description, and the caller's copy.
#include "GigEDeviceCamera.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <vector>

#include "genapi/ZipData.h"

using namespace nsTessaro;
using namespace tessaro_test;

namespace {

// Every regular file below the directory, by its path.
void ListFiles(const std::string& strDir, std::vector<std::string>& files) {
    // A directory that cannot be opened adds nothing to the list, so a cache that does not exist
    // yet counts as zero files.
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr)
        return;
    while (dirent* pEntry = readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (strName == "." || strName == "..")
            continue;
        const std::string strPath = strDir + "/" + strName;
        struct stat st;
        // lstat describes a link itself instead of its target, so a link to a directory is listed
        // as an entry and not descended into. An entry that is gone by now is skipped.
        if (lstat(strPath.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            ListFiles(strPath, files);
        } else {
            files.push_back(strPath);
        }
    }
    closedir(pDir);
}

// Counts the files whose whole path contains the text, so a match in a directory name counts too.
// Each test searches for the text it gave RecordAs, which keeps files of other tests out of the
// count.
size_t CacheFilesWith(const std::string& strPart) {
    std::vector<std::string> files;
    ListFiles(CacheRootEnvironment::CacheDir(), files);
    size_t n = 0;
    for (const std::string& f : files)
        n += f.find(strPart) != std::string::npos ? 1 : 0;
    return n;
}

// Fetches the text in two calls: the first, with true, only asks for the length, and the second,
// with false, fills a buffer of that size. If either call fails the result is an empty string, so
// the caller's comparison fails.
std::string Description(CGigEDevice& device) {
    uint32_t nLength = 0;
    if (device.GetGenICamXML(nullptr, 0, &nLength, true) != ZT_OK)
        return std::string();
    std::string strXml(nLength, '\0');
    if (device.GetGenICamXML(reinterpret_cast<uint8_t*>(strXml.data()), nLength, &nLength, false) !=
        ZT_OK)
        return std::string();
    strXml.resize(nLength);
    return strXml;
}

using GigEDeviceXml = GigECameraTest;

// The first object must be closed and gone before the second one opens, because the cache files do
// not exist while the first is still open.
TEST_F(GigEDeviceXml, TheFirstOpenFillsTheCacheAndASecondObjectReadsOnlyTheCache) {
    const ZT_TS_DEVICE_INFO record = RecordAs("CacheRoundTrip");
    {
        LogCapture log;
        CGigEDevice first;
        ASSERT_EQ(first.Init(&record), ZT_OK);
        ASSERT_EQ(first.OpenDevice(kExclusive, 0), ZT_OK);
        EXPECT_TRUE(log.Contains("Get GenICamXML From device"));
        EXPECT_EQ(CacheFilesWith("CacheRoundTrip"), 0u) << "written at close";
        ASSERT_EQ(first.CloseDevice(), ZT_OK);
    }
    ASSERT_EQ(CacheFilesWith("CacheRoundTrip"), 2u) << "the description and its digest";
    std::vector<std::string> files;
    ListFiles(CacheRootEnvironment::CacheDir(), files);
    // The two cached files are told apart by their ending. The size check keeps size() - 4 from
    // wrapping around on a path shorter than four characters.
    std::string strData;
    for (const std::string& f : files)
        if (f.find("CacheRoundTrip") != std::string::npos && f.size() > 4 &&
            f.substr(f.size() - 4) == ".xml")
            strData = TempDir::Read(f);
    EXPECT_EQ(strData, m_strXml);

    // A new capture is started for the second object, so that the "From device" message of the
    // first open cannot satisfy or spoil the checks below.
    LogCapture log;
    CGigEDevice second;
    ASSERT_EQ(second.Init(&record), ZT_OK);
    ASSERT_EQ(second.OpenDevice(kExclusive, 0), ZT_OK);
    EXPECT_TRUE(log.Contains("Get GenICamXML From local File"));
    EXPECT_FALSE(log.Contains("Get GenICamXML From device"));
    EXPECT_TRUE(log.Contains("Load XML success"));
    // Reading a node shows that the cached text was also parsed into a usable description, not
    // merely found on disk.
    ZT_TS_INT_VALUE_EX width{};
    EXPECT_EQ(second.GetGenICam()->GetIntValueEx("Width", &width), ZT_OK);
    EXPECT_EQ(Description(second), m_strXml);
    second.OnDestroy();
}

TEST_F(GigEDeviceXml, AChangedDescriptionIsReadAgain) {
    const ZT_TS_DEVICE_INFO record = RecordAs("CacheChanged");
    {
        CGigEDevice device;
        ASSERT_EQ(device.Init(&record), ZT_OK);
        ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
        // The device is still open here. The two files counted next show that OnDestroy alone also
        // gets the cache written, without a CloseDevice before it.
        device.OnDestroy();
    }
    ASSERT_EQ(CacheFilesWith("CacheChanged"), 2u);
    // Same model, version and length, another file named by the camera: another description.
    const std::string strChanged = "Local:second-desc.xml" + m_strUrl.substr(m_strUrl.find(';'));
    // Everything from the first ';' on is kept, so address and length stay the same and the name
    // alone differs. That is enough to make the next open read from the camera.
    SetUrl(strChanged);
    {
        LogCapture log;
        CGigEDevice device;
        ASSERT_EQ(device.Init(&record), ZT_OK);
        ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
        EXPECT_TRUE(log.Contains("Get GenICamXML From device"));
        EXPECT_FALSE(log.Contains("Get GenICamXML From local File"));
        device.OnDestroy();
    }
    // Two files for each of the two names, a description and its digest, make four.
    EXPECT_EQ(CacheFilesWith("CacheChanged"), 4u) << "both descriptions are kept";
    // Back to the first: served from the cache again.
    SetUrl(m_strUrl);
    LogCapture log;
    CGigEDevice device;
    ASSERT_EQ(device.Init(&record), ZT_OK);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    EXPECT_TRUE(log.Contains("Get GenICamXML From local File"));
    device.OnDestroy();
}

// The three texts try parent steps and an absolute path, since all of them come from the device
// record and could end up in file names.
TEST_F(GigEDeviceXml, NamesFromTheCameraStayInsideTheCacheDirectory) {
    ZT_TS_DEVICE_INFO record = RecordAs("../../../escape");
    std::strcpy(record.SpecialInfo.stGigEInfo.chManufacturerSpecificInfo, "../up/..");
    std::strcpy(record.SpecialInfo.stGigEInfo.chDeviceVersion, "/tmp/x");
    CGigEDevice device;
    ASSERT_EQ(device.Init(&record), ZT_OK);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    device.OnDestroy();
    std::vector<std::string> files;
    // The listing starts at the root above the cache directory, so that a file written beside the
    // cache is found as well.
    ListFiles(CacheRootEnvironment::Root(), files);
    size_t nEscape = 0;
    for (const std::string& f : files) {
        // rfind with position 0 can match only at the start, which makes this a test for the path
        // beginning with the cache directory.
        EXPECT_EQ(f.rfind(CacheRootEnvironment::CacheDir(), 0), 0u)
            << f << " lies outside the cache";
        nEscape += f.find("escape") != std::string::npos ? 1 : 0;
    }
    // The listing cannot see files that climbed above the root. Finding both the description and
    // its digest here shows that neither went there.
    EXPECT_EQ(nEscape, 2u);
}

TEST_F(GigEDeviceXml, TheCallersCopyByLengthAndBuffer) {
    CGigEDevice device;
    ASSERT_EQ(device.Init(&m_record), ZT_OK);
    uint32_t nLength = 77;
    EXPECT_EQ(device.GetGenICamXML(nullptr, 0, &nLength, true), ZT_E_BAD_STATE)
        << "no description yet";
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    std::string strExpected = m_strXml;
    // The reported length does not count zero bytes at the end, so they are taken off the expected
    // text first.
    while (!strExpected.empty() && strExpected.back() == '\0')
        strExpected.pop_back();
    const uint32_t nWhole = static_cast<uint32_t>(strExpected.size());

    EXPECT_EQ(device.GetGenICamXML(nullptr, 0, nullptr, true), ZT_E_INVALID_PARAM);
    nLength = 0;
    EXPECT_EQ(device.GetGenICamXML(nullptr, 0, &nLength, true), ZT_OK);
    EXPECT_EQ(nLength, nWhole);
    nLength = 0;
    EXPECT_EQ(device.GetGenICamXML(nullptr, 0, &nLength, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(nLength, nWhole) << "the length is reported with the refusal";

    // Eight bytes more than needed, all 0xEE, make any write past the description visible. The
    // check of buffer[nWhole] below also shows that no terminating zero is added.
    std::vector<uint8_t> buffer(nWhole + 8, 0xEE);
    EXPECT_EQ(device.GetGenICamXML(buffer.data(), nWhole - 1, &nLength, false), ZT_E_INVALID_PARAM);
    EXPECT_EQ(buffer[0], 0xEE) << "nothing copied into a short buffer";
    // With true the call only reports the length, so the buffer being one byte too short does not
    // matter.
    EXPECT_EQ(device.GetGenICamXML(buffer.data(), nWhole - 1, &nLength, true), ZT_OK);
    EXPECT_EQ(nLength, nWhole);
    ASSERT_EQ(device.GetGenICamXML(buffer.data(), nWhole, &nLength, false), ZT_OK);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + nLength), strExpected);
    EXPECT_EQ(buffer[nWhole], 0xEE);

    // The description outlives the close.
    ASSERT_EQ(device.CloseDevice(), ZT_OK);
    EXPECT_EQ(Description(device), strExpected);
}

TEST_F(GigEDeviceXml, AZippedDescriptionIsLoadedAndHandedOutUnzipped) {
    constexpr uint32_t kZipAddress =
        0x8000;  // free device memory below the camera's own description
    const std::string strZip = ZipOneItem("fake.xml", m_strXml, true);
    // Starting at 0x8000, a zip smaller than 0x8000 bytes ends before 0x10000.
    ASSERT_LT(strZip.size(), 0x8000u);
    ASSERT_TRUE(
        arv_fake_camera_write_memory(m_camera.Inner(), kZipAddress, strZip.size(), strZip.data()));
    char chUrl[64];
    // The location takes its numbers as hexadecimal digits without a prefix: a zip of 4660 bytes
    // gives "Local:fake.zip;8000;1234".
    std::snprintf(chUrl, sizeof(chUrl), "Local:fake.zip;%X;%zX", kZipAddress, strZip.size());
    SetUrl(chUrl);
    const ZT_TS_DEVICE_INFO record = RecordAs("Zipped");
    CGigEDevice device;
    ASSERT_EQ(device.Init(&record), ZT_OK);
    ASSERT_EQ(device.OpenDevice(kExclusive, 0), ZT_OK);
    EXPECT_EQ(device.GetXmlCacheRecord().GetXmlType(), 1u);
    ZT_TS_INT_VALUE_EX width{};
    EXPECT_EQ(device.GetGenICam()->GetIntValueEx("Width", &width), ZT_OK);
    EXPECT_EQ(Description(device), m_strXml);
    uint32_t nLength = 0;
    std::vector<uint8_t> shortBuffer(16);
    // A short buffer for a zipped description is refused with ZT_E_BUFFER_TOO_SMALL, where a plain
    // one gives ZT_E_INVALID_PARAM. The length reported is that of the unzipped text, so a caller
    // can allocate from it.
    EXPECT_EQ(device.GetGenICamXML(shortBuffer.data(), 16, &nLength, false), ZT_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(nLength, m_strXml.size());
    device.OnDestroy();
    EXPECT_EQ(CacheFilesWith("Zipped"), 2u);
    std::vector<std::string> files;
    ListFiles(CacheRootEnvironment::CacheDir(), files);
    // The cache keeps the description zipped, under a .zip name; unzipping happens on the way to
    // the caller.
    bool bZipFile = false;
    for (const std::string& f : files)
        bZipFile |= f.find("Zipped") != std::string::npos && f.substr(f.size() - 4) == ".zip";
    EXPECT_TRUE(bZipFile);
}

}  // namespace
