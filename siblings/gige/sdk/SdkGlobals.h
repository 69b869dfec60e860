// Library-wide settings of the entries without a handle.
#pragma once

#include "SdkRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gevsdk {

struct JavaHooks {
    JavaAttachFn attach = nullptr;
    JavaDetachFn detach = nullptr;
    void* context = nullptr;
};

// Builds the settings now: whatever is built after them goes away before them.
void TouchGlobals();

void SetJavaHooks(const JavaHooks& hooks);
JavaHooks GetJavaHooks();

void SetEnumTimeout(uint32_t ms);
uint32_t EnumTimeout();
// Interfaces the discovery asks on; empty: every interface of the host.
void SetDiscoveryInterfaces(std::vector<uint32_t> ips);
std::vector<uint32_t> DiscoveryInterfaces();

void SetLogPath(std::string path);
std::string LogPath();
void SetLogLevel(uint32_t level);
uint32_t LogLevel();

}  // namespace gevsdk
