/*
 * Turns an XML document into the member strings of CXmlFeatureFile, using tinyxml2. Both public
 * loaders end in Load, which clears the old result, parses the text and walks the two sections
 * through ParseNodeValue. Missing entries are logged and left empty, and the load fails for
 * missing content only when neither section yields parameters. m_nState becomes 2 on success
 * alone; after a failed load some strings may still be filled, so callers have to go by the
 * status.
 */
#include "Modules/Base/XmlFeatureFile.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

using tinyxml2::XMLElement;

const char* const kInterfaceSection = "InterfaceModule";
const char* const kDeviceSection = "DeviceModule";

// The first child element whose attribute "Name" is the given name.
const XMLElement* FindChildByName(const XMLElement* pParent, const char* pName) {
    // Looks at direct children of any tag, not at deeper levels; elements without the attribute
    // are skipped.
    for (const XMLElement* p = pParent->FirstChildElement(); p != nullptr;
         p = p->NextSiblingElement()) {
        const char* pAttr = p->Attribute("Name");
        if (pAttr != nullptr && strcmp(pAttr, pName) == 0)
            return p;
    }
    return nullptr;
}

// Reads a regular file whole; errno of the failure, else 0.
int ReadWholeFile(const char* pPath, std::string& strOut) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before the type check
    // below can refuse it.
    int fd = open(pPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno;
    struct stat st;
    // The check runs on the open descriptor, not on the path, so the file checked is the file
    // read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return EINVAL;
    }
    strOut.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof(chunk));
        // A signal may interrupt the read before any data arrives; that is no failure, so it is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Saved first because close may overwrite errno.
            int nError = errno;
            close(fd);
            return nError;
        }
        if (n == 0)
            break;
        strOut.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    return 0;
}

}  // namespace

CXmlFeatureFile::CXmlFeatureFile() : m_nState(0) {}

// Clears what an earlier load left, so that texts of two documents never mix.
void CXmlFeatureFile::Reset() {
    m_nState = 0;
    for (std::string* p :
         {&m_strInterfaceModuleName, &m_strInterfaceType, &m_strInterfaceSerialNumber,
          &m_strInterfaceVersion, &m_strInterfaceFirmwareVersion, &m_strInterfaceParameters,
          &m_strDeviceID, &m_strDeviceModuleName, &m_strDeviceType, &m_strDeviceSerialNumber,
          &m_strDeviceFirmwareVersion, &m_strDeviceParameters})
        p->clear();
}

// A null text returns before Reset, so the result of an earlier load survives it; the same holds
// for a null path below.
ZT_STATUS CXmlFeatureFile::LoadConfigFile(const char* pText, const char* pContext) {
    if (pText == nullptr)
        return ZT_E_INVALID_PARAM;
    return Load(pText, strlen(pText), pContext);
}

ZT_STATUS CXmlFeatureFile::LoadConfigFileFromPath(const char* pPath, const char* pContext) {
    const char* pTag = pContext != nullptr ? pContext : "";
    if (pPath == nullptr)
        return ZT_E_INVALID_PARAM;
    std::string strText;
    int nError = ReadWholeFile(pPath, strText);
    if (nError != 0) {
        // An unreadable file does drop the earlier result, since Load, which would clear it, is
        // not reached.
        Reset();
        ZT_LOG(ZT_LOG_ERROR, pTag, "Open file failed, chFilePath[%s], nRet[%x], errorCode[%d]",
               pPath, ZT_E_FILE, nError);
        return ZT_E_FILE;
    }
    // The document ends at its first NUL, as a text handed to LoadConfigFile does.
    return Load(strText.c_str(), strlen(strText.c_str()), pContext);
}

// Requires a non-null text. Text that is not well-formed, or empty, is refused at the parse step
// with the strings already cleared.
ZT_STATUS CXmlFeatureFile::Load(const char* pText, size_t nLength, const char* pContext) {
    const char* pTag = pContext != nullptr ? pContext : "";
    Reset();
    // The document owns every element and text found in it and is freed on return, so the results
    // must be copied out before then.
    std::unique_ptr<tinyxml2::XMLDocument> doc(new (std::nothrow) tinyxml2::XMLDocument());
    if (!doc)
        return ZT_E_NO_RESOURCE;
    if (doc->Parse(pText, nLength) != tinyxml2::XML_SUCCESS)
        return ZT_E_INVALID_PARAM;
    const XMLElement* pRoot = doc->RootElement();
    if (pRoot == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pTag, "Xml Error: RootElement is NUll");
        return ZT_E_INVALID_PARAM;
    }
    // A missing section or entry leaves its texts empty; the caller judges them.
    ParseInterfaceInfos(pRoot, pTag);
    ParseDeviceInfos(pRoot, pTag);
    // One parameter text is enough: a document with only a filled DeviceModule section loads,
    // although ParseInterfaceInfos reported an error.
    if (m_strInterfaceParameters.empty() && m_strDeviceParameters.empty())
        return ZT_E_INVALID_PARAM;
    m_nState = 2;
    return ZT_OK;
}

// The statuses of the first four entries are dropped, so those are optional. The firmware version
// is not: without it the method returns before reading InterfaceParameters, which then stays empty
// and counts as missing in Load.
ZT_STATUS CXmlFeatureFile::ParseInterfaceInfos(const XMLElement* pRoot, const char* pContext) {
    const XMLElement* pSection = FindChildByName(pRoot, kInterfaceSection);
    if (pSection == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pContext, "Xml Error: InterfaceModule Node is not found in xml");
        return ZT_E_INVALID_PARAM;
    }
    const char* s = kInterfaceSection;
    ParseNodeValue(pSection, s, "DeviceModuleName", m_strInterfaceModuleName, pContext);
    ParseNodeValue(pSection, s, "DeviceType", m_strInterfaceType, pContext);
    ParseNodeValue(pSection, s, "DeviceSerialNumber", m_strInterfaceSerialNumber, pContext);
    ParseNodeValue(pSection, s, "DeviceVersion", m_strInterfaceVersion, pContext);
    ZT_STATUS nRet = ParseNodeValue(pSection, s, "DeviceFirmwareVersion",
                                    m_strInterfaceFirmwareVersion, pContext);
    if (nRet != ZT_OK)
        return nRet;
    return ParseNodeValue(pSection, s, "InterfaceParameters", m_strInterfaceParameters, pContext);
}

// Follows the same pattern as the interface section: a missing DeviceFirmwareVersion leaves
// DeviceParameters unread.
ZT_STATUS CXmlFeatureFile::ParseDeviceInfos(const XMLElement* pRoot, const char* pContext) {
    const XMLElement* pSection = FindChildByName(pRoot, kDeviceSection);
    if (pSection == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pContext, "Xml Error: DeviceModule Node is not found in xml");
        return ZT_E_INVALID_PARAM;
    }
    const char* s = kDeviceSection;
    ParseNodeValue(pSection, s, "DeviceID", m_strDeviceID, pContext);
    ParseNodeValue(pSection, s, "DeviceModuleName", m_strDeviceModuleName, pContext);
    ParseNodeValue(pSection, s, "DeviceType", m_strDeviceType, pContext);
    ParseNodeValue(pSection, s, "DeviceSerialNumber", m_strDeviceSerialNumber, pContext);
    ZT_STATUS nRet =
        ParseNodeValue(pSection, s, "DeviceFirmwareVersion", m_strDeviceFirmwareVersion, pContext);
    if (nRet != ZT_OK)
        return nRet;
    return ParseNodeValue(pSection, s, "DeviceParameters", m_strDeviceParameters, pContext);
}

// An entry is an element whose attribute Name is pEntryName, with its text in a child element
// called Value. On failure strValue is not touched and so keeps the empty text set by Reset.
ZT_STATUS CXmlFeatureFile::ParseNodeValue(const XMLElement* pSection, const char* pSectionName,
                                          const char* pEntryName, std::string& strValue,
                                          const char* pContext) {
    const XMLElement* pEntry = FindChildByName(pSection, pEntryName);
    if (pEntry == nullptr) {
        ZT_LOG(ZT_LOG_ERROR, pContext, "Xml Error: %s Node is not found in %s node", pEntryName,
               pSectionName);
        return ZT_E_INVALID_PARAM;
    }
    const XMLElement* pValue = pEntry->FirstChildElement("Value");
    // GetText gives null when Value is empty or starts with a child element, so both cases end as
    // a failed entry.
    const char* pText = pValue != nullptr ? pValue->GetText() : nullptr;
    if (pText == nullptr || pText[0] == '\0') {
        ZT_LOG(ZT_LOG_ERROR, pContext, "Xml Error:Failed to parse Value Node in %s node",
               pEntryName);
        return ZT_E_INVALID_PARAM;
    }
    strValue = pText;
    return ZT_OK;
}

}  // namespace nsTessaro
