/*
 * Picks the per-user directory path, creates and checks the directory, and then keeps a descriptor
 * to it. Open has to succeed first: SocketAddress builds its paths on the descriptor and returns
 * false without one. The checks run on the path and the descriptor is then compared with what they
 * saw, so both are known to mean the same directory.
 */
#include "Modules/Base/IpcDirectory.h"

#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log/ZtLog.h"

namespace nsTessaro {

std::string GetIpcDirectoryPath() {
    const char* pRuntime = getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value falls through to the /tmp path, so the result does not
    // depend on the working directory.
    if (pRuntime != nullptr && pRuntime[0] == '/')
        return std::string(pRuntime) + "/tessaro";
    return "/tmp/tessaro-" + std::to_string(geteuid());
}

bool IsPlainFileName(const std::string& strName) {
    // An embedded NUL is refused because c_str() users would see the name cut short there.
    return !strName.empty() && strName != "." && strName != ".." &&
           strName.find('/') == std::string::npos && strName.find('\0') == std::string::npos;
}

CIpcDirectory::~CIpcDirectory() {
    if (m_fd >= 0)
        close(m_fd);
}

ZT_STATUS CIpcDirectory::Open() {
    if (m_fd >= 0)
        return ZT_OK;
    std::string strPath = GetIpcDirectoryPath();
    // EEXIST is no failure here: a directory that was already there goes through the same checks
    // as a new one.
    if (mkdir(strPath.c_str(), 0700) != 0 && errno != EEXIST) {
        ZT_LOG(ZT_LOG_ERROR, "", "IPC directory [%s] cannot be created, error[%d]", strPath.c_str(),
               errno);
        return ZT_E_NO_RESOURCE;
    }
    // lstat: a symbolic link planted in the directory's place is refused, not followed.
    struct stat st;
    if (lstat(strPath.c_str(), &st) != 0) {
        ZT_LOG(ZT_LOG_ERROR, "", "IPC directory [%s] unusable, error[%d]", strPath.c_str(), errno);
        return ZT_E_NO_RESOURCE;
    }
    // Any permission bit for group or others refuses the directory: mode 0750 & 077 leaves 050,
    // while 0700 leaves 0.
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        ZT_LOG(ZT_LOG_ERROR, "",
               "IPC directory [%s] refused: not a private directory of this user, "
               "owner[%u] mode[%o]",
               strPath.c_str(), static_cast<unsigned>(st.st_uid),
               static_cast<unsigned>(st.st_mode & 07777));
        return ZT_E_ACCESS_DENIED;
    }
    // The path could be replaced between lstat and open, so device and inode must match the ones
    // checked above.
    int fd = open(strPath.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat stOpen;
    if (fd < 0 || fstat(fd, &stOpen) != 0 || stOpen.st_dev != st.st_dev ||
        stOpen.st_ino != st.st_ino) {
        ZT_LOG(ZT_LOG_ERROR, "", "IPC directory [%s] changed while opened, error[%d]",
               strPath.c_str(), errno);
        if (fd >= 0)
            close(fd);
        return ZT_E_NO_RESOURCE;
    }
    // Set only after every check has passed, so a failed Open leaves m_fd at -1 and can be tried
    // again.
    m_fd = fd;
    m_strPath = strPath;
    return ZT_OK;
}

// The address goes through /proc/self, so it is valid only in this process and while this object
// keeps its descriptor open.
bool CIpcDirectory::SocketAddress(const std::string& strName, sockaddr_un* pAddr,
                                  socklen_t* pLength) const {
    if (m_fd < 0 || pAddr == nullptr || pLength == nullptr || !IsPlainFileName(strName))
        return false;
    memset(pAddr, 0, sizeof(*pAddr));
    pAddr->sun_family = AF_UNIX;
    // Through the descriptor: the directory path may be longer than a socket address holds.
    int n = snprintf(pAddr->sun_path, sizeof(pAddr->sun_path), "/proc/self/fd/%d/%s", m_fd,
                     strName.c_str());
    // snprintf returns the length without the terminator, so a result equal to the array size
    // already means a cut path.
    if (n < 0 || static_cast<size_t>(n) >= sizeof(pAddr->sun_path))
        return false;
    *pLength = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(n) + 1);
    return true;
}

}  // namespace nsTessaro
