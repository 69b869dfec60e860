/*
 * Writes a file into a device through the file access nodes that its XML description names. Bind
 * has to run first: it reads the description, sorts registers, value links, enumeration entries
 * and command values into maps, and picks the file. Write then opens that file, sends the data in
 * pieces no larger than the device's buffer register and closes it, with Execute running and
 * checking each operation. SetInt, GetInt and SetEnum turn a node name into a register through
 * those maps before they touch the device.
 */
#include "FileAccess.h"

#include "Description.h"

#include <Tessaro/ZtErrorCode.h>

#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace gevsdk {

using namespace gevproto;

namespace {

// Gives null both for a missing child and for one without text, and ParseNumber refuses null, so
// callers need no test of their own.
const char* ChildText(const tinyxml2::XMLElement* e, const char* name) {
    const tinyxml2::XMLElement* c = e->FirstChildElement(name);
    return c && c->GetText() ? c->GetText() : nullptr;
}

// The whole text has to be one number, with white space allowed around it: " 0x1F " gives 31,
// while "12ab" is refused. On failure *out is left as it was.
bool ParseNumber(const char* text, int64_t* out) {
    if (text == nullptr)
        return false;
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 0);  // decimal or 0x hexadecimal
    if (end == text)
        return false;
    while (std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (*end != '\0')
        return false;
    *out = v;
    return true;
}

std::string Lower(std::string s) {
    // The parameter is unsigned because tolower is undefined for negative values, which a plain
    // char above 127 can have.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

constexpr uint32_t kMaxFileBytes = 256u << 20;

}  // namespace

uint32_t FileAccess::Bind(GevDevice& dev, const char* wanted) {
    // Only the address is kept, so the device must outlive the later calls to Write.
    m_pDev = &dev;
    std::string xml;
    uint32_t st = ReadDescriptionText(dev, &xml);  // plain or zipped
    if (st != ZT_OK)
        return st;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS)
        return ZT_E_NOT_SUPPORTED;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (root == nullptr)
        return ZT_E_NOT_SUPPORTED;
    // Nodes may sit in groups: walk the whole tree.
    std::vector<const tinyxml2::XMLElement*> todo{root};
    // An explicit stack replaces recursion. Only Group elements are pushed, so nodes nested in
    // other kinds of element are not visited.
    while (!todo.empty()) {
        const tinyxml2::XMLElement* e = todo.back();
        todo.pop_back();
        for (const tinyxml2::XMLElement* c = e->FirstChildElement(); c;
             c = c->NextSiblingElement()) {
            if (std::strcmp(c->Name(), "Group") == 0)
                todo.push_back(c);
            const char* name = c->Attribute("Name");
            if (name == nullptr)
                continue;
            const std::string kind = c->Name();
            if (kind == "IntReg" || kind == "Register") {
                int64_t addr = 0, length = 0, sum = 0;
                bool ok = true;
                // A register may have several Address elements, which add up: 0x1000 and 0x20 give
                // 0x1020. One that does not parse rules the register out.
                for (const tinyxml2::XMLElement* a = c->FirstChildElement("Address"); a;
                     a = a->NextSiblingElement("Address")) {
                    ok = ok && ParseNumber(a->GetText(), &addr);
                    sum += addr;
                }
                ok = ok && ParseNumber(ChildText(c, "Length"), &length);
                // The register has to end within the 32-bit address space, and an IntReg may have
                // at most 8 bytes, the size of the arrays in SetInt and GetInt. A longer Register
                // is accepted because the file buffer is one.
                if (!ok || c->FirstChildElement("pAddress") || sum < 0 || length <= 0 ||
                    sum + length > int64_t(0x100000000ll) || (kind == "IntReg" && length > 8))
                    continue;  // computed addresses are not understood
                Reg r;
                r.address = uint32_t(sum);
                r.length = uint32_t(length);
                const char* endian = ChildText(c, "Endianess");
                // Anything but an explicit LittleEndian, including a missing element, counts as
                // big-endian.
                r.bigEndian = endian == nullptr || std::strcmp(endian, "LittleEndian") != 0;
                m_regs[name] = r;
            } else if (kind == "Integer" || kind == "Enumeration" || kind == "Command") {
                if (const char* pv = ChildText(c, "pValue"))
                    m_pValue[name] = pv;
                if (kind == "Enumeration") {
                    for (const tinyxml2::XMLElement* en = c->FirstChildElement("EnumEntry"); en;
                         en = en->NextSiblingElement("EnumEntry")) {
                        int64_t v = 0;
                        if (en->Attribute("Name") && ParseNumber(ChildText(en, "Value"), &v))
                            m_entries[name][en->Attribute("Name")] = v;
                    }
                }
                int64_t cv = 0;
                if (kind == "Command" && ParseNumber(ChildText(c, "CommandValue"), &cv))
                    m_commandValue[name] = cv;
            }
        }
    }
    // The buffer is looked up directly as a register, without following a pValue link, and its
    // length later sets the size of the pieces.
    auto buf = m_regs.find("FileAccessBuffer");
    if (buf == m_regs.end() || m_commandValue.find("FileOperationExecute") == m_commandValue.end())
        return ZT_E_NOT_SUPPORTED;
    m_buffer = buf->second;
    Reg r;
    // Every node that Write needs is resolved now, so a device lacking one is turned down before
    // anything is written to it.
    for (const char* n :
         {"FileSelector", "FileOperationSelector", "FileOpenMode", "FileAccessOffset",
          "FileAccessLength", "FileOperationExecute", "FileOperationStatus", "FileOperationResult"})
        if (IntNode(n, &r) != ZT_OK)
            return ZT_E_NOT_SUPPORTED;
    // The match ignores case and accepts a part of the name: "userset" finds "UserSet1". The first
    // match in the map's order is taken.
    const std::string want = Lower(wanted);
    for (const auto& [entry, value] : m_entries["FileSelector"]) {
        if (Lower(entry).find(want) != std::string::npos) {
            m_nFile = value;
            return ZT_OK;
        }
    }
    return ZT_E_NOT_SUPPORTED;
}

// Follows at most one link: a node with a pValue is looked up under the name it points to, any
// other under its own.
uint32_t FileAccess::IntNode(const std::string& name, Reg* out) const {
    auto pv = m_pValue.find(name);
    const std::string& regName = pv == m_pValue.end() ? name : pv->second;
    auto r = m_regs.find(regName);
    if (r == m_regs.end())
        return ZT_E_NOT_SUPPORTED;
    *out = r->second;
    return ZT_OK;
}

uint32_t FileAccess::EnumValue(const std::string& node, const std::string& entry,
                               int64_t* out) const {
    auto n = m_entries.find(node);
    if (n == m_entries.end())
        return ZT_E_NOT_SUPPORTED;
    auto e = n->second.find(entry);
    if (e == n->second.end())
        return ZT_E_NOT_SUPPORTED;
    *out = e->second;
    return ZT_OK;
}

uint32_t FileAccess::SetInt(const std::string& name, uint64_t value) {
    Reg r;
    uint32_t st = IntNode(name, &r);
    if (st != ZT_OK)
        return st;
    uint8_t b[8] = {};
    // Byte i of the value, counted from the lowest, goes to the end or the start of the register.
    // With 4 bytes, 0x1234 becomes 00 00 12 34 in big-endian order and 34 12 00 00 in
    // little-endian.
    for (uint32_t i = 0; i < r.length; ++i)
        b[r.bigEndian ? r.length - 1 - i : i] = uint8_t(value >> (8 * i));
    return m_pDev->Control().WriteMem(r.address, b, r.length);
}

uint32_t FileAccess::GetInt(const std::string& name, uint64_t* value) {
    Reg r;
    uint32_t st = IntNode(name, &r);
    if (st != ZT_OK)
        return st;
    uint8_t b[8] = {};
    st = m_pDev->Control().ReadMem(r.address, b, r.length);
    if (st != ZT_OK)
        return st;
    uint64_t v = 0;
    // The reverse of the loop in SetInt. Shorter registers are extended with zeros, not with a
    // sign.
    for (uint32_t i = 0; i < r.length; ++i)
        v |= uint64_t(b[r.bigEndian ? r.length - 1 - i : i]) << (8 * i);
    *value = v;
    return ZT_OK;
}

uint32_t FileAccess::SetEnum(const std::string& node, const std::string& entry) {
    int64_t v = 0;
    uint32_t st = EnumValue(node, entry, &v);
    return st == ZT_OK ? SetInt(node, uint64_t(v)) : st;
}

// Runs the selected operation and checks its status (and, for transfers, the byte count).
uint32_t FileAccess::Execute(uint32_t expectedResult) {
    uint32_t st = SetInt("FileOperationExecute", uint64_t(m_commandValue["FileOperationExecute"]));
    if (st != ZT_OK)
        return st;
    uint64_t status = 0;
    int64_t success = 0;
    st = GetInt("FileOperationStatus", &status);
    if (st == ZT_OK)
        st = EnumValue("FileOperationStatus", "Success", &success);
    if (st != ZT_OK)
        return st;
    // Success is whatever number the description gives that entry, not a fixed one.
    if (int64_t(status) != success)
        return ZT_E_UNKNOWN;
    // Opening and closing pass 0 and skip the count; a transfer passes its size, and a device that
    // took fewer bytes fails it.
    if (expectedResult) {
        uint64_t result = 0;
        st = GetInt("FileOperationResult", &result);
        if (st != ZT_OK)
            return st;
        if (result != expectedResult)
            return ZT_E_UNKNOWN;
    }
    return ZT_OK;
}

uint32_t FileAccess::Write(const std::vector<uint8_t>& data, std::atomic<uint32_t>* progress) {
    if (m_pDev == nullptr)
        return ZT_E_BAD_STATE;
    if (data.empty() || data.size() > kMaxFileBytes)
        return ZT_E_INVALID_PARAM;
    progress->store(0);
    // File, operation and mode are set before Execute, because the command acts on what is
    // selected at that moment.
    uint32_t st = SetInt("FileSelector", uint64_t(m_nFile));
    if (st == ZT_OK)
        st = SetEnum("FileOperationSelector", "Open");
    if (st == ZT_OK)
        st = SetEnum("FileOpenMode", "Write");
    if (st == ZT_OK)
        st = Execute(0);
    if (st != ZT_OK)
        return st;
    uint32_t chunkMax = m_buffer.length;
    for (size_t off = 0; off < data.size() && st == ZT_OK;) {
        // With a buffer of 1024 bytes, 2500 bytes go out as 1024, 1024 and 452 at offsets 0, 1024
        // and 2048.
        uint32_t n = uint32_t(std::min<size_t>(chunkMax, data.size() - off));
        // The data has to be in the device's buffer before Execute starts the transfer.
        st = m_pDev->Control().WriteMem(m_buffer.address, data.data() + off, n);
        if (st == ZT_OK)
            st = SetEnum("FileOperationSelector", "Write");
        if (st == ZT_OK)
            st = SetInt("FileAccessOffset", off);
        if (st == ZT_OK)
            st = SetInt("FileAccessLength", n);
        if (st == ZT_OK)
            st = Execute(n);
        off += n;
        // Progress stops at 99 until the file is closed: in the example above it reads 40, 81 and
        // 99.
        if (st == ZT_OK)
            progress->store(uint32_t(uint64_t(off) * 99 / data.size()));
    }
    // Closed whatever happened, so the device does not keep the file open.
    uint32_t closeSt = SetEnum("FileOperationSelector", "Close");
    if (closeSt == ZT_OK)
        closeSt = Execute(0);
    // An earlier failure is kept; the status of closing counts only when all pieces went through.
    if (st == ZT_OK)
        st = closeSt;
    if (st == ZT_OK)
        progress->store(100);
    return st;
}

}  // namespace gevsdk
