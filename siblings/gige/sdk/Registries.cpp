#include "Registries.h"

#include "SdkGlobals.h"

namespace gevsdk {

// Built on first use and kept to the end of the process: a handle the caller forgot is still
// closed by the destructor of its registry, after the entries that use it have returned.
HandleRegistry<SdkDevice>& Devices() {
    // Devices left open at unload still read the settings while they close.
    static HandleRegistry<SdkDevice> registry = (TouchGlobals(), HandleRegistry<SdkDevice>());
    return registry;
}

HandleRegistry<NetObject>& NetObjects() {
    static HandleRegistry<NetObject> registry;
    return registry;
}

}  // namespace gevsdk
