// The debug tool's side of a shared camera, for the two-process tests: see IpcPeer.cpp.
#pragma once

#include <string>

namespace tessaro_test {

// Registers this process as a debug tool, waits for the camera to be listed as held by
// another process, connects to its pipe and works the camera through it. The report line:
// the results as key=value pairs, or "error <step> <status>". pTransport names the stand-in
// whose register map the camera shows: "gige", "u3v", "gentl" or
// "caml".
std::string RunDebugToolSession(const char* pSerial, const char* pOwner, const char* pTransport);
// Ends the debug-tool role and the library.
void EndDebugToolSession();

}  // namespace tessaro_test
