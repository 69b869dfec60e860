// The one rule by which CZtXmlParse turns what a node operation raised into its status.
#pragma once

#include <cstdint>
#include <string>

namespace nsTessaro {

// What a handler caught.
struct SGcCaught {
    enum EKind : uint8_t { GenICam, Status, Other };
    EKind eKind = Other;
    uint32_t nStatus = 0;         // the class's status (GenICam) or the raised status
    const char* pClassName = "";  // "OutOfRangeException", ... (GenICam only)
    std::string strWhat;          // the exception's text (GenICam only)
};

// Call inside catch (...): classifies the exception in flight.
SGcCaught CatchCurrentException() noexcept;

// Groups of operations; each applies the rows it tells apart and a fallback for the rest.
enum class EGcGroup : uint8_t {
    LoadTree,       // load and node tree
    NodeFeature,    // node feature records
    NodeAttribute,  // access mode and interface type
    Values,         // typed values and feature text
    Invalidation,
    SelectorList,
    AcqCommand,
    FileAccess,
};

uint32_t GenICamExceptionToCode(EGcGroup eGroup, const SGcCaught& caught);

}  // namespace nsTessaro
