/*
 * Turns the location text a camera reports for its description into an XmlURLInfo: it finds the
 * prefix, then the file extension, then reads up to two hexadecimal numbers behind the name.
 * ParseLocalXmlURL walks one bounded view of the text and hands its position to ReadHex32, which
 * moves it past the digits it used. Address and length are stored only once both have been read
 * without overflow, so a caller must check the return code before using the result.
 */
#include <cstring>
#include <string>
#include <string_view>

#include "Modules/Device/XmlURLInfo.h"
#include "Tessaro/ZtErrorCode.h"
#include "log/ZtLog.h"

namespace nsTessaro {

namespace {

constexpr size_t ZT_URL_PREFIX_LENGTH = 6;     // "Local:"
constexpr size_t ZT_URL_EXTENSION_LENGTH = 4;  // ".zip", ".xml"

// A hexadecimal number of at most 32 bits with an optional "0x"; none gives 0. False when it
// does not fit in 32 bits.
bool ReadHex32(std::string_view text, size_t& nPos, uint32_t& nValue) {
    // Both characters must lie inside the view before they are compared. A bare "0x" without
    // digits is accepted and yields 0.
    if (nPos + 1 < text.size() && text[nPos] == '0' &&
        (text[nPos + 1] == 'x' || text[nPos + 1] == 'X')) {
        nPos += 2;
    }
    uint64_t nAccumulated = 0;
    for (; nPos < text.size(); ++nPos) {
        const char c = text[nPos];
        uint32_t nDigit;
        if (c >= '0' && c <= '9') {
            nDigit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            nDigit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            nDigit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        nAccumulated = nAccumulated * 16 + nDigit;
        // Tested after each digit, so the 64-bit sum stays below 2^36 and cannot wrap. "FFFFFFFF"
        // passes, "100000000" fails at its ninth digit.
        if (nAccumulated > 0xFFFFFFFFull) {
            return false;
        }
    }
    nValue = static_cast<uint32_t>(nAccumulated);
    return true;
}

}  // namespace

uint32_t ParseLocalXmlURL(const char* pText, size_t nMax, XmlURLInfo* pInfo) {
    if (pText == nullptr || pInfo == nullptr) {
        return ZT_E_INVALID_PARAM;
    }
    // The text may lack a terminator within nMax bytes, so later searches go through this bounded
    // view.
    const std::string_view text(pText, strnlen(pText, nMax));
    size_t nPrefix = text.find("Local:");
    if (nPrefix == std::string_view::npos) {
        nPrefix = text.find("local:");
    }
    if (nPrefix == std::string_view::npos) {
        return ZT_E_NO_RESOURCE;
    }
    pInfo->nReserved = 0;
    // The view is not zero-terminated, but the %s of the log calls needs a terminator.
    const std::string strText(text);
    const size_t nZip = text.find(".zip");
    const size_t nXml = text.find(".xml");
    // A ".zip" anywhere in the text wins over ".xml", even when the ".xml" comes first.
    const size_t nExtension = nZip != std::string_view::npos ? nZip : nXml;
    const size_t nNameStart = nPrefix + ZT_URL_PREFIX_LENGTH;
    // An extension before the prefix names no file of this location.
    if (nExtension == std::string_view::npos || nExtension < nNameStart) {
        ZT_LOG(ZT_LOG_ERROR, "", "Cannot find extention in URL, chURL[%s], nRet[%d]",
               strText.c_str(), static_cast<int>(ZT_E_NO_RESOURCE));
        return ZT_E_NO_RESOURCE;
    }
    const size_t nNameEnd = nExtension + ZT_URL_EXTENSION_LENGTH;
    // With >= the name takes at most 255 bytes, which keeps the last byte of chName as terminator.
    if (nNameEnd - nNameStart >= sizeof(pInfo->chName)) {
        ZT_LOG(ZT_LOG_ERROR, "", "XML file name too long in URL, chURL[%s], nRet[%d]",
               strText.c_str(), static_cast<int>(ZT_E_NO_RESOURCE));
        return ZT_E_NO_RESOURCE;
    }
    pInfo->nFileType = nZip != std::string_view::npos ? 1 : 0;
    std::memset(pInfo->chName, 0, sizeof(pInfo->chName));
    std::memcpy(pInfo->chName, text.data() + nNameStart, nNameEnd - nNameStart);
    // For "Local:cam.zip;8001000;2F4" the name covers positions 6 to 12, nPos starts at 13, and
    // the numbers become 0x8001000 and 0x2F4 (756 bytes).
    size_t nPos = nNameEnd;
    uint32_t nAddress = 0;
    uint32_t nLength = 0;
    bool bFits = true;
    if (nPos < text.size() && text[nPos] == ';') {
        ++nPos;
        bFits = ReadHex32(text, nPos, nAddress);
        if (bFits && nPos < text.size() && text[nPos] == ';') {
            ++nPos;
            bFits = ReadHex32(text, nPos, nLength);
        }
    }
    if (!bFits) {
        ZT_LOG(ZT_LOG_ERROR, "", "Invalid address or length in URL, chURL[%s], nRet[%d]",
               strText.c_str(), static_cast<int>(ZT_E_NO_RESOURCE));
        return ZT_E_NO_RESOURCE;
    }
    pInfo->nAddress = nAddress;
    pInfo->nLength = nLength;
    return ZT_OK;
}

}  // namespace nsTessaro
