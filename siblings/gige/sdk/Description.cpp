/*
 * Turns the first URL a device reports into a checked name, form, address and length, then reads
 * the description from device memory through the control channel. Both readers locate the
 * description first, so they need an open device and share the same failure codes. One reader
 * hands the stored bytes to the caller unchanged and insists on the wanted form; the other accepts
 * both forms and yields plain text, unzipping when needed. The URL is read from the device again
 * on each call, as nothing is cached here.
 */
#include "Description.h"

#include "DescriptionZip.h"

#include <Tessaro/ZtErrorCode.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <strings.h>

namespace gevsdk {

namespace {
// Accepts one to eight hex digits, so the value fits 32 bits; *out is written only on success. A
// bare "0x" keeps its prefix and then fails on the 'x'.
bool ParseHex(const std::string& s, uint32_t* out) {
    std::string t = s;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    if (t.empty() || t.size() > 8)
        return false;
    // strtoul alone would take leading blanks or a sign and stop quietly at the first bad
    // character.
    for (char c : t)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    *out = uint32_t(std::strtoul(t.c_str(), nullptr, 16));
    return true;
}
}  // namespace

bool ParseDescriptionUrl(const std::string& text, DescriptionUrl* out) {
    if (text.compare(0, 6, "Local:") != 0 && text.compare(0, 6, "local:") != 0)
        return false;
    std::string rest = text.substr(6);
    size_t semi = rest.find(';');
    if (semi == std::string::npos)
        return false;
    std::string name = rest.substr(0, semi);
    std::string tail = rest.substr(semi + 1);
    size_t semi2 = tail.find(';');
    if (semi2 == std::string::npos)
        return false;
    DescriptionUrl u;
    // "Local:cam.zip;10000;2A0" gives address 0x10000 and length 0x2A0, that is 672 bytes: both
    // numbers are hex even without a prefix.
    if (!ParseHex(tail.substr(0, semi2), &u.address) ||
        !ParseHex(tail.substr(semi2 + 1), &u.length))
        return false;
    // One character plus a four-character extension is the shortest name, so the substr below
    // cannot start before the string.
    if (name.size() < 5)
        return false;
    std::string ext = name.substr(name.size() - 4);
    if (strcasecmp(ext.c_str(), ".zip") == 0)
        u.zipped = true;
    else if (strcasecmp(ext.c_str(), ".xml") != 0)
        return false;
    // The sum is taken in 64 bits so that it cannot wrap: address 0xFFFFFF00 with length 0x100
    // ends exactly at the limit and passes, length 0x101 does not.
    if (u.length == 0 || u.length > kMaxDescriptionBytes ||
        uint64_t(u.address) + u.length > 0x100000000ull)
        return false;
    u.name = name;
    *out = u;
    return true;
}

namespace {
// Where the open device's first URL puts its description.
uint32_t LocateDescription(gevproto::GevDevice& dev, DescriptionUrl* url) {
    if (!dev.IsOpen())
        return ZT_E_BAD_STATE;
    std::string text;
    uint32_t st = dev.ReadFirstUrl(&text);
    if (st != ZT_OK)
        return st;
    if (!ParseDescriptionUrl(text, url))
        return ZT_E_NOT_SUPPORTED;
    return ZT_OK;
}
}  // namespace

uint32_t ReadDescription(gevproto::GevDevice& dev, bool wantZip, void* pBuffer,
                         uint32_t nBufferSize, uint32_t* pLength) {
    if (pLength == nullptr)
        return ZT_E_INVALID_PARAM;
    DescriptionUrl url;
    uint32_t st = LocateDescription(dev, &url);
    if (st != ZT_OK)
        return st;
    if (url.zipped != wantZip)
        return ZT_E_NOT_SUPPORTED;
    *pLength = url.length;
    // The length is already stored, so a caller can ask with a null buffer, allocate, and call
    // again.
    if (pBuffer == nullptr || nBufferSize < url.length)
        return ZT_E_BUFFER_TOO_SMALL;
    return dev.Control().ReadMem(url.address, pBuffer, url.length);
}

uint32_t ReadDescriptionText(gevproto::GevDevice& dev, std::string* xml) {
    if (xml == nullptr)
        return ZT_E_INVALID_PARAM;
    DescriptionUrl url;
    uint32_t st = LocateDescription(dev, &url);
    if (st != ZT_OK)
        return st;
    // The parser has capped the length at kMaxDescriptionBytes, which bounds this allocation
    // whatever the device claims.
    std::vector<uint8_t> raw(url.length);
    st = dev.Control().ReadMem(url.address, raw.data(), raw.size());
    if (st != ZT_OK)
        return st;
    if (url.zipped)
        return UnzipDescription(raw.data(), raw.size(), kMaxDescriptionBytes, xml);
    // A plain description may be padded with zeros up to the length the URL names.
    xml->assign(reinterpret_cast<const char*>(raw.data()),
                strnlen(reinterpret_cast<const char*>(raw.data()), raw.size()));
    return ZT_OK;
}

}  // namespace gevsdk
