// The feature table: one entry per GenICam feature of the simulated camera. Both the
// description (XML) and the register map are built from it, so the two cannot drift apart.
#pragma once

#include <cstdint>
#include <span>

namespace simcam {

// Scaled: a Float feature over an integer register (raw = value x scale), for chunk words.
enum class Kind : uint8_t {
    Integer,
    Float,
    Boolean,
    Enumeration,
    Command,
    String,
    Register,
    Constant,
    Scaled
};

// Register access as the device enforces it.
enum Access : uint8_t { kRO = 1, kWO = 2, kRW = 3 };

struct EnumDef {
    const char* name;
    int64_t value;
};

struct FeatureDef {
    const char* name;
    const char* category;
    Kind kind;
    Access access;
    uint64_t address = 0;  // device address, or the offset inside the port's data
    uint32_t length = 0;   // register length in bytes
    int64_t min = 0, max = 0, inc = 1;
    const char* pMin = nullptr;
    const char* pMax = nullptr;
    double fMin = 0, fMax = 0;
    std::span<const EnumDef> entries = {};
    const char* selector = nullptr;      // the selector whose entries each hold their own value
    const char* lockedBy = nullptr;      // pIsLocked
    const char* invalidators = nullptr;  // comma separated node names
    bool persist = false;                // part of a user set
    bool computed = false;               // value made by the device on read (no caching)
    const char* port = nullptr;          // chunk or event port; null for the device port
    bool littleEndian = false;
    bool isSigned = false;
    int64_t initInt = 0;
    double initFloat = 0;
    const char* unit = nullptr;
    const char* toolTip = nullptr;
    const char* visibility = "Beginner";
    bool helper = false;  // a node behind another one: in no category
    double scale = 1;     // Kind::Scaled: feature value = raw / scale
};

// A chunk or event port: data features of a chunk kind or an event read through it.
struct PortDef {
    const char* name;
    bool chunk;  // ChunkID when true, EventID otherwise
    uint32_t id;
    const char* category;
};

std::span<const FeatureDef> features();
std::span<const PortDef> ports();
std::span<const char* const> categories();
const FeatureDef* findFeature(const char* name);

}  // namespace simcam
