// The ipc_peer's shared camera: an owner process as a debug tool meets it.
#pragma once

int RunSharedCamera(const char* pModel, const char* pSerial);
// A debug tool in a process of its own: attaches to the shared camera through the exports and
// reports "open <status> width <value>"; holds it until stdin closes.
int RunDebugTool(const char* pModel, const char* pSerial);
