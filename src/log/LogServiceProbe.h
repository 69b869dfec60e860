// Whether the local log service runs: a live process of that name, or a pid file
// "<name>.pid" in the per-user IPC directory naming a live process.
#pragma once

#include <stdint.h>

#include <string>

namespace nsTessaro {

constexpr const char* kLogServiceName = "DeDerUvevaz";

bool IsLogServiceRunning(const char* pName);
// True when some live process (zombies count as dead) has this name as its comm or as the
// file name of its executable.
bool IsProcessNameLive(const char* pName);
// $XDG_RUNTIME_DIR/tessaro, else /tmp/tessaro-<uid>; empty when it does not exist, is not
// owned by the user or is open to others. Never created here.
std::string LogIpcDirectory();

}  // namespace nsTessaro
