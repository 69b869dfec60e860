#include "SdkGlobals.h"

#include <mutex>

namespace gevsdk {

namespace {
struct Globals {
    std::mutex mutex;
    JavaHooks java;
    uint32_t enumTimeoutMs = 1000;
    std::vector<uint32_t> interfaces;
    std::string logPath;
    uint32_t logLevel = 2;
};
Globals& G()
{
    static Globals g;
    return g;
}
} // namespace

void TouchGlobals() { G(); }

void SetJavaHooks(const JavaHooks& hooks)
{
    std::lock_guard<std::mutex> lock(G().mutex);
    G().java = hooks;
}
JavaHooks GetJavaHooks()
{
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().java;
}
void SetEnumTimeout(uint32_t ms)
{
    std::lock_guard<std::mutex> lock(G().mutex);
    G().enumTimeoutMs = ms;
}
uint32_t EnumTimeout()
{
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().enumTimeoutMs;
}
void SetDiscoveryInterfaces(std::vector<uint32_t> ips)
{
    std::lock_guard<std::mutex> lock(G().mutex);
    G().interfaces = std::move(ips);
}
std::vector<uint32_t> DiscoveryInterfaces()
{
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().interfaces;
}
void SetLogPath(std::string path)
{
    std::lock_guard<std::mutex> lock(G().mutex);
    G().logPath = std::move(path);
}
std::string LogPath()
{
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().logPath;
}
void SetLogLevel(uint32_t level)
{
    std::lock_guard<std::mutex> lock(G().mutex);
    G().logLevel = level;
}
uint32_t LogLevel()
{
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().logLevel;
}

} // namespace gevsdk
