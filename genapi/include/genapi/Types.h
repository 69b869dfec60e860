// Basic types of the GenICam layer: the enumerations keep the numeric values that the
// library's exported records carry, so callers may pass them on as u32 unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace GenApi {

class INode;

using gcstring = std::string;
using StringList_t = std::vector<std::string>;
using NodeList_t = std::vector<INode*>;

enum EAccessMode : uint32_t {
    NI = 0,  // not implemented
    NA = 1,  // not available
    WO = 2,
    RO = 3,
    RW = 4,
    _UndefinedAccesMode = 5,
};

enum EInterfaceType : uint32_t {
    intfIValue = 0,
    intfIBase = 1,
    intfIInteger = 2,
    intfIBoolean = 3,
    intfICommand = 4,
    intfIFloat = 5,
    intfIString = 6,
    intfIRegister = 7,
    intfICategory = 8,
    intfIEnumeration = 9,
    intfIEnumEntry = 10,
    intfIPort = 11,
};

enum EVisibility : uint32_t {
    Beginner = 0,
    Expert = 1,
    Guru = 2,
    Invisible = 3,
    _UndefinedVisibility = 99,
};

enum ERepresentation : uint32_t {
    Linear = 0,
    Logarithmic = 1,
    Boolean = 2,
    PureNumber = 3,
    HexNumber = 4,
    IPV4Address = 5,
    MACAddress = 6,
    _UndefinedRepresentation = 7,
};

enum EDisplayNotation : uint32_t {
    fnAutomatic = 0,
    fnFixed = 1,
    fnScientific = 2,
    _UndefinedEDisplayNotation = 3,
};

enum ENameSpace : uint32_t {
    Custom = 0,
    Standard = 1,
    _UndefinedNameSpace = 2,
};

// Which neighbours INode::GetChildren reports.
enum ELinkType : uint32_t {
    ctParentNodes = 0,           // nodes that refer to this one
    ctReadingChildren = 1,       // nodes this one reads (a category: its features)
    ctWritingChildren = 2,       // nodes this one writes through
    ctInvalidatingChildren = 3,  // nodes whose change invalidates this one (its pInvalidator)
    ctDependingNodes = 4,        // nodes invalidated by this one, directly or indirectly
};

inline bool IsImplemented(EAccessMode m) {
    return m != NI && m != _UndefinedAccesMode;
}
inline bool IsAvailable(EAccessMode m) {
    return m == WO || m == RO || m == RW;
}
inline bool IsReadable(EAccessMode m) {
    return m == RO || m == RW;
}
inline bool IsWritable(EAccessMode m) {
    return m == WO || m == RW;
}

}  // namespace GenApi
