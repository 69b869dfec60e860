// The per-user directory that holds every inter-process file of the library (the shared
// table, its lock file, the pipe sockets): $XDG_RUNTIME_DIR/tessaro, else /tmp/tessaro-<uid>.
// It is created on demand with mode 0700 and refused when it is not a directory of this user
// or is open to others, so that no other user can reach what the library shares through it.
//
// Ownership: the object owns one O_PATH descriptor of the checked directory; files in it are
// reached through that descriptor (openat, or a /proc/self/fd path for socket addresses), so a
// directory swapped after the check is never used. Not shared between threads while opening.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

#include "Tessaro/ZtErrorCode.h"

namespace nsTessaro {

// The directory's path as the environment gives it now.
std::string GetIpcDirectoryPath();

class CIpcDirectory {
  public:
    CIpcDirectory() = default;
    ~CIpcDirectory();
    CIpcDirectory(const CIpcDirectory&) = delete;
    CIpcDirectory& operator=(const CIpcDirectory&) = delete;

    // Creates the directory when missing and checks it. ZT_E_ACCESS_DENIED (logged) when it is
    // not a directory of this user or is open to others, ZT_E_NO_RESOURCE when it cannot be
    // created or opened.
    ZT_STATUS Open();
    // Descriptor of the open directory; -1 before a successful Open.
    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_strPath; }

    // Address of the socket file `strName` in the directory; false when no directory is open,
    // the name is not a plain file name or the address does not fit.
    bool SocketAddress(const std::string& strName, sockaddr_un* pAddr, socklen_t* pLength) const;

  private:
    int m_fd = -1;
    std::string m_strPath;
};

// True for a name usable as a file of the directory: not empty, no '/', not "." or "..".
bool IsPlainFileName(const std::string& strName);

}  // namespace nsTessaro
