// The persistence text format of the feature bag: writing and strict reading, values verbatim.
#include <sstream>

#include "genapi/Exceptions.h"
#include "genapi/FeatureBag.h"

namespace GenApi {

namespace {

// Written by ToText but not compared on reading; FromText merely counts it as the first comment
// after the magic line.
constexpr const char* kVersionLine = "# GenApi persistence file (version 3.0.1)";

// A TAB would end the name early on reading and a line end would split the entry, so neither may
// be in a name.
bool UnsafeName(const std::string& s) {
    return s.empty() || s.find_first_of("\t\r\n") != std::string::npos;
}

// A value runs to the line end, so a line end inside it cannot be written.
bool UnsafeValue(const std::string& s) {
    // TABs and empty values are allowed, since only the first TAB of a line separates.
    return s.find_first_of("\r\n") != std::string::npos;
}

// Replaces each control character by one blank, so the length stays the same. The cast matters
// where char is signed: the byte 0xC3 would be -61 there, count as below 0x20 and ruin UTF-8 text.
std::string Flatten(std::string s) {
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return s;
}

[[noreturn]] void Malformed(size_t nLine, const std::string& why) {
    throw RuntimeException("Feature stream line " + std::to_string(nLine) + ": " + why);
}

}  // namespace

// The result is flattened because the texts come from the device description and must fit on one
// comment line.
std::string CFeatureBag::DeviceInfoText(const CNodeMap& map) {
    const CDeviceInfo& info = map.GetDeviceInfo();
    uint16_t a = 0, b = 0, c = 0;
    info.GetDeviceVersion(a, b, c);
    std::ostringstream s;
    s << map.GetDeviceName() << " = " << info.GetVendorName() << "::" << info.GetModelName()
      << " -- " << info.GetToolTip() << " -- Device version = " << a << '.' << b << '.' << c
      << " -- Product GUID = " << info.GetProductGuid()
      << " -- Product version GUID = " << info.GetVersionGuid();
    return Flatten(s.str());
}

// Builds the whole text in memory, so a name or value that cannot be stored throws before the
// caller has any output.
std::string CFeatureBag::ToText() const {
    std::string out =
        std::string("# ") + kMagicGuid + "\n" + kVersionLine + "\n# " + Flatten(m_strInfo) + "\n";
    for (size_t i = 0; i < m_vecNames.size(); ++i) {
        if (UnsafeName(m_vecNames[i]))
            throw InvalidArgumentException("Feature name '" + Flatten(m_vecNames[i]) +
                                           "' cannot be stored");
        if (UnsafeValue(m_vecValues[i]))
            throw InvalidArgumentException("The value of feature '" + m_vecNames[i] +
                                           "' holds a line end and cannot be stored");
        out += m_vecNames[i];
        out += '\t';
        out += m_vecValues[i];
        out += '\n';
    }
    return out;
}

// Parses into local variables and moves them into the bag at the very end, so a malformed stream
// leaves the bag unchanged.
void CFeatureBag::FromText(const std::string& strText) {
    if (strText.empty())
        throw RuntimeException("The stream is eof");
    std::istringstream in(strText);
    std::string line;
    std::getline(in, line);
    // The GUID may stand anywhere in the first line; what surrounds it does not matter.
    if (line.find(kMagicGuid) == std::string::npos)
        throw RuntimeException(
            "The stream is not a GenApi feature stream since it is missing the magic GUID in the "
            "first line");
    std::string strInfo;
    StringList_t names, values;
    // The magic line has already been read, so the first line of the loop is reported as number 2.
    size_t nLine = 1;
    bool bHeader = true;  // still in the comment block after the magic line
    size_t nComment = 0;
    while (std::getline(in, line)) {
        ++nLine;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();                         // CR LF files
        // For a line of blanks alone the search gives npos, and erase then empties the whole line.
        // TABs are not removed, so a line starting with one is reported as having an empty name.
        line.erase(0, line.find_first_not_of(' '));  // leading blanks are layout
        if (line.empty())
            continue;
        if (line[0] == '#') {
            // The second comment after the version line is the information text.
            if (bHeader && ++nComment == 2 && line.rfind("# ", 0) == 0)
                strInfo = line.substr(2);
            continue;
        }
        // From the first feature on, comments are skipped without being counted and can no longer
        // become the information text.
        bHeader = false;
        // The first TAB separates: "Gain", TAB, "1", TAB, "2" gives the name "Gain" and a value
        // that still contains the second TAB.
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            Malformed(nLine, "no TAB between name and value");
        std::string name = line.substr(0, tab);
        if (name.empty())
            Malformed(nLine, "empty feature name");
        if (name.find_first_of(" \x0b\x0c") != std::string::npos)
            Malformed(nLine, "blank in feature name");
        names.push_back(std::move(name));
        values.push_back(line.substr(tab + 1));  // to the line end, as it stands
    }
    m_strInfo = std::move(strInfo);
    m_vecNames = std::move(names);
    m_vecValues = std::move(values);
}

std::ostream& operator<<(std::ostream& out, const CFeatureBag& bag) {
    return out << bag.ToText();
}

// Takes everything left in the stream, so nothing can follow the features in it.
std::istream& operator>>(std::istream& in, CFeatureBag& bag) {
    std::ostringstream s;
    s << in.rdbuf();
    bag.FromText(s.str());
    // Reading through rdbuf bypasses the state of the input stream, so its end is marked by hand.
    in.setstate(std::ios::eofbit);
    return in;
}

}  // namespace GenApi
