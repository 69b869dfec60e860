/*
 * Holds the process-wide settings in one object behind one mutex, built on first use. Setters
 * replace a value and getters return a copy, so no reference leaves the lock. The interface list
 * starts from the environment and can be replaced later.
 */
#include "SdkGlobals.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace gevsdk {

namespace {
// ZTSIM_GEV_DISCOVERY_INTERFACES: comma-separated IPv4 addresses of the interfaces discovery
// may use (e.g. "127.0.0.1" keeps a simulation on this machine); unset or unparsable entries
// leave every interface.
std::vector<uint32_t> InterfacesFromEnvironment() {
    std::vector<uint32_t> ips;
    const char* text = std::getenv("ZTSIM_GEV_DISCOVERY_INTERFACES");
    if (text == nullptr)
        return ips;
    std::stringstream in{std::string(text)};
    std::string item;
    while (std::getline(in, item, ',')) {
        in_addr addr{};
        if (inet_pton(AF_INET, item.c_str(), &addr) == 1)
            ips.push_back(ntohl(addr.s_addr));
    }
    return ips;
}
struct Globals {
    std::mutex mutex;
    JavaHooks java;
    uint32_t enumTimeoutMs = 1000;
    std::vector<uint32_t> interfaces = InterfacesFromEnvironment();
    std::string logPath;
    uint32_t logLevel = 2;
};
Globals& G() {
    // Initialisation of a local static is thread-safe and happens once, so later changes to the
    // environment variable have no effect.
    static Globals g;
    return g;
}
}  // namespace

void TouchGlobals() {
    G();
}

// The three fields change together under the lock; a reader cannot pair a new function with an old
// context.
void SetJavaHooks(const JavaHooks& hooks) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().java = hooks;
}
JavaHooks GetJavaHooks() {
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().java;
}
void SetEnumTimeout(uint32_t ms) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().enumTimeoutMs = ms;
}
uint32_t EnumTimeout() {
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().enumTimeoutMs;
}
// Replaces the list from the environment entirely, and an empty vector lifts the restriction.
void SetDiscoveryInterfaces(std::vector<uint32_t> ips) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().interfaces = std::move(ips);
}
std::vector<uint32_t> DiscoveryInterfaces() {
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().interfaces;
}
void SetLogPath(std::string path) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().logPath = std::move(path);
}
std::string LogPath() {
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().logPath;
}
void SetLogLevel(uint32_t level) {
    std::lock_guard<std::mutex> lock(G().mutex);
    G().logLevel = level;
}
uint32_t LogLevel() {
    std::lock_guard<std::mutex> lock(G().mutex);
    return G().logLevel;
}

}  // namespace gevsdk
