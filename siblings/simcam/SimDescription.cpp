// Writes the GenICam description (schema 1.1) from the feature table.
#include "SimDescription.h"

#include "SimFeatures.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace simcam {
namespace {

// Turns the feature, category and port tables into one GenApi XML text, built on first use and
// then shared. Build writes the document head, the category tree and the Device port, then walks
// the categories again and has Feature write the nodes of each. Most features become two nodes: a
// visible one with type and limits, and a register node with address and length, joined by the
// name that RegName gives. Table strings are written as they are, without escaping, so they must
// already be valid XML text.
std::string Hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%" PRIX64, v);
    return buf;
}

std::string Num(double v) {
    char buf[64];
    // 17 significant digits bring a double back exactly when parsed, at the price of longer text:
    // 0.1 is written as 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// Register element name: the feature itself for register-like kinds, else a helper node.
std::string RegName(const FeatureDef& f) {
    switch (f.kind) {
        case Kind::String:
        case Kind::Register:
            return f.name;
        case Kind::Integer:
            // An integer on an event or chunk port is written as a bare IntReg under its own name.
            // One on the device gets a helper, so Width would point to WidthReg; node names must
            // be unique, so no feature may already use that name.
            if (f.port)
                return f.name;
            break;
        default:
            break;
    }
    return std::string(f.name) + "Reg";
}

const char* AccessText(Access a) {
    return a == kRO ? "RO" : a == kWO ? "WO" : "RW";
}

void Head(std::ostream& o, const FeatureDef& f) {
    if (f.toolTip)
        o << "    <ToolTip>" << f.toolTip << "</ToolTip>\n";
    o << "    <Visibility>" << f.visibility << "</Visibility>\n";
    // GenApi refuses writes to the feature while the node named here is nonzero.
    if (f.lockedBy)
        o << "    <pIsLocked>" << f.lockedBy << "</pIsLocked>\n";
}

void RegisterBody(std::ostream& o, const FeatureDef& f) {
    o << "    <Address>" << Hex(f.address) << "</Address>\n";
    o << "    <Length>" << f.length << "</Length>\n";
    o << "    <AccessMode>" << AccessText(f.access) << "</AccessMode>\n";
    o << "    <pPort>" << (f.port ? f.port : "Device") << "</pPort>\n";
    // A client may keep a value only if nothing but its own writes changes it. Computed values,
    // values that depend on a selector and port data can change without such a write, and a
    // write-only register has nothing to read back.
    bool dynamic = f.computed || f.selector || f.port || f.access == kWO;
    o << "    <Cachable>" << (dynamic ? "NoCache" : "WriteThrough") << "</Cachable>\n";
    std::string inv = f.invalidators ? f.invalidators : "";
    // The selector joins the comma list, because moving it changes what the register shows.
    // Invalidators "A,B" with selector "S" become "A,B,S" and give three pInvalidator elements; an
    // empty list gives none.
    if (f.selector)
        inv += (inv.empty() ? "" : ",") + std::string(f.selector);
    std::stringstream ss(inv);
    for (std::string item; std::getline(ss, item, ',');)
        o << "    <pInvalidator>" << item << "</pInvalidator>\n";
}

void IntRegister(std::ostream& o, const FeatureDef& f, const std::string& name, bool head) {
    o << "  <IntReg Name=\"" << name << "\">\n";
    // A helper register leaves the head out, since the visible feature node already carries tool
    // tip, visibility and lock.
    if (head)
        Head(o, f);
    RegisterBody(o, f);
    o << "    <Sign>" << (f.isSigned ? "Signed" : "Unsigned") << "</Sign>\n";
    // The element name is spelled this way in the GenApi schema and must stay so, or parsers will
    // not recognise it.
    o << "    <Endianess>" << (f.littleEndian ? "LittleEndian" : "BigEndian") << "</Endianess>\n";
    o << "  </IntReg>\n";
}

void Selected(std::ostream& o, const FeatureDef& selector) {
    // Finds the dependants by scanning the table for features that name this one as their
    // selector, so the link is kept in one place, on the selected feature.
    for (const FeatureDef& g : features())
        if (g.selector && std::strcmp(g.selector, selector.name) == 0)
            o << "    <pSelected>" << g.name << "</pSelected>\n";
}

bool IsSelector(const FeatureDef& f) {
    for (const FeatureDef& g : features())
        if (g.selector && std::strcmp(g.selector, f.name) == 0)
            return true;
    return false;
}

void Feature(std::ostream& o, const FeatureDef& f) {
    const std::string reg = RegName(f);
    // Marks settings that a client may save and restore. A value that cannot be both read and
    // written is left out even if it is flagged persistent.
    const bool streamable = f.persist && f.access == kRW;
    switch (f.kind) {
        case Kind::Integer:
            // Port integers get no Integer node, and so no limits or increment: they only decode
            // bytes delivered with an event or chunk.
            if (f.port) {
                IntRegister(o, f, f.name, true);
                return;
            }
            o << "  <Integer Name=\"" << f.name << "\">\n";
            Head(o, f);
            if (streamable)
                o << "    <Streamable>Yes</Streamable>\n";
            o << "    <pValue>" << reg << "</pValue>\n";
            // A limit is either a reference to another node, which lets it follow that node's
            // value, or a fixed number from the table.
            if (f.pMin)
                o << "    <pMin>" << f.pMin << "</pMin>\n";
            else
                o << "    <Min>" << f.min << "</Min>\n";
            if (f.pMax)
                o << "    <pMax>" << f.pMax << "</pMax>\n";
            else
                o << "    <Max>" << f.max << "</Max>\n";
            o << "    <Inc>" << f.inc << "</Inc>\n";
            if (f.unit)
                o << "    <Unit>" << f.unit << "</Unit>\n";
            if (IsSelector(f))
                Selected(o, f);
            o << "  </Integer>\n";
            IntRegister(o, f, reg, false);
            return;
        case Kind::Constant:
            o << "  <Integer Name=\"" << f.name << "\">\n";
            Head(o, f);
            // There is no register behind a constant: the value stands in the XML itself, which is
            // why registerOf returns false for this kind.
            o << "    <ImposedAccessMode>RO</ImposedAccessMode>\n";
            o << "    <Value>" << f.initInt << "</Value>\n";
            o << "  </Integer>\n";
            return;
        case Kind::Float:
            o << "  <Float Name=\"" << f.name << "\">\n";
            Head(o, f);
            if (streamable)
                o << "    <Streamable>Yes</Streamable>\n";
            o << "    <pValue>" << reg << "</pValue>\n";
            o << "    <Min>" << Num(f.fMin) << "</Min>\n";
            o << "    <Max>" << Num(f.fMax) << "</Max>\n";
            if (f.unit)
                o << "    <Unit>" << f.unit << "</Unit>\n";
            o << "  </Float>\n";
            o << "  <FloatReg Name=\"" << reg << "\">\n";
            RegisterBody(o, f);
            o << "    <Endianess>" << (f.littleEndian ? "LittleEndian" : "BigEndian")
              << "</Endianess>\n";
            o << "  </FloatReg>\n";
            return;
        case Kind::Scaled:
            o << "  <Converter Name=\"" << f.name << "\">\n";
            Head(o, f);
            // FormulaTo is used for writing and FormulaFrom for reading. With a scale of 1000, raw
            // 1500 reads as 1.5 and writing 1.5 stores 1500. The scale must be positive, because
            // the slope is declared as increasing.
            o << "    <FormulaTo>FROM*" << Num(f.scale) << "</FormulaTo>\n";
            o << "    <FormulaFrom>TO/" << Num(f.scale) << "</FormulaFrom>\n";
            o << "    <pValue>" << reg << "</pValue>\n";
            if (f.unit)
                o << "    <Unit>" << f.unit << "</Unit>\n";
            o << "    <Slope>Increasing</Slope>\n";
            o << "  </Converter>\n";
            IntRegister(o, f, reg, false);
            return;
        case Kind::Boolean:
            o << "  <Boolean Name=\"" << f.name << "\">\n";
            Head(o, f);
            if (streamable)
                o << "    <Streamable>Yes</Streamable>\n";
            o << "    <pValue>" << reg << "</pValue>\n";
            o << "    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n";
            o << "  </Boolean>\n";
            IntRegister(o, f, reg, false);
            return;
        case Kind::Enumeration:
            o << "  <Enumeration Name=\"" << f.name << "\">\n";
            Head(o, f);
            if (streamable)
                o << "    <Streamable>Yes</Streamable>\n";
            // Entry values are the numbers stored in the register, so they must match what the
            // device code compares against.
            for (const EnumDef& e : f.entries)
                o << "    <EnumEntry Name=\"" << e.name << "\">\n      <Value>" << e.value
                  << "</Value>\n    </EnumEntry>\n";
            o << "    <pValue>" << reg << "</pValue>\n";
            if (IsSelector(f))
                Selected(o, f);
            o << "  </Enumeration>\n";
            IntRegister(o, f, reg, false);
            return;
        case Kind::Command:
            o << "  <Command Name=\"" << f.name << "\">\n";
            Head(o, f);
            o << "    <ImposedAccessMode>WO</ImposedAccessMode>\n";
            o << "    <pValue>" << reg << "</pValue>\n";
            // The same value that Camera::execute writes to the register.
            o << "    <CommandValue>1</CommandValue>\n";
            o << "  </Command>\n";
            IntRegister(o, f, reg, false);
            return;
        case Kind::String:
            o << "  <StringReg Name=\"" << f.name << "\">\n";
            Head(o, f);
            if (streamable)
                o << "    <Streamable>Yes</Streamable>\n";
            RegisterBody(o, f);
            o << "  </StringReg>\n";
            return;
        case Kind::Register:
            o << "  <Register Name=\"" << f.name << "\">\n";
            Head(o, f);
            RegisterBody(o, f);
            o << "  </Register>\n";
            return;
    }
}

std::string Build() {
    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
         "<RegisterDescription\n"
         "  ModelName=\"SimCam\" VendorName=\"Tessaro\"\n"
         "  ToolTip=\"Simulated camera\" StandardNameSpace=\"None\"\n"
         "  SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\"\n"
         "  MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\"\n"
         "  ProductGuid=\""
      << kProductGuid
      << "\"\n"
         "  VersionGuid=\""
      << kVersionGuid
      << "\"\n"
         "  xmlns=\"http://www.genicam.org/GenApi/Version_1_1\"\n"
         "  xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
         "  xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1 "
         "http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";
    o << "  <Category Name=\"Root\" NameSpace=\"Standard\">\n";
    for (const char* c : categories())
        o << "    <pFeature>" << c << "</pFeature>\n";
    o << "  </Category>\n";
    for (const char* c : categories()) {
        o << "  <Category Name=\"" << c << "\" NameSpace=\"Standard\">\n";
        // Helpers stay out of the category tree but still get their node in the group loop below,
        // so other nodes can refer to them.
        for (const FeatureDef& f : features())
            if (!f.helper && std::strcmp(f.category, c) == 0)
                o << "    <pFeature>" << f.name << "</pFeature>\n";
        o << "  </Category>\n";
    }
    // The port that RegisterBody names for each feature without a port of its own.
    o << "  <Port Name=\"Device\" NameSpace=\"Standard\"/>\n";
    // Nodes are grouped by category, so a reader that looks two levels deep finds the
    // event selector and the event ports.
    for (const char* c : categories()) {
        o << "  <Group Comment=\"" << c << "\">\n";
        // A feature or port whose category is missing from categories() gets no node at all, and
        // references to it would then dangle.
        for (const FeatureDef& f : features())
            if (std::strcmp(f.category, c) == 0)
                Feature(o, f);
        for (const PortDef& p : ports()) {
            if (std::strcmp(p.category, c) != 0)
                continue;
            char id[16];
            // Ids are hex digits without a 0x prefix, eight for a chunk and four for an event:
            // 0xA5A50102 becomes A5A50102 and 0x9018 becomes 9018.
            std::snprintf(id, sizeof id, p.chunk ? "%08X" : "%04X", p.id);
            o << "  <Port Name=\"" << p.name << "\">\n    <" << (p.chunk ? "ChunkID" : "EventID")
              << ">" << id << "</" << (p.chunk ? "ChunkID" : "EventID") << ">\n  </Port>\n";
        }
        o << "  </Group>\n";
    }
    o << "</RegisterDescription>\n";
    return o.str();
}

}  // namespace

const std::string& DescriptionXml() {
    // C++ runs this initialisation once even when several threads call at the same time, so no
    // camera mutex is needed. The returned reference stays valid until the program ends.
    static const std::string xml = Build();
    return xml;
}

}  // namespace simcam
