/*
 * Replaces local files whole and opens regular files for reading, on POSIX descriptors. A
 * replacement runs Open, then any number of Write calls, then Commit, which renames the temporary
 * file over the target. Discard is the shared way back: the destructor, a new Open and a failed
 * Commit go through it. Failures of the system calls are reported through errno.
 */
#include "BasicComponent/Tools/LocalFileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace nsTessaro {

namespace {

// Shared by all objects of the process; together with the process id it keeps their temporary
// names apart.
std::atomic<uint32_t> g_nTempCounter{0};

// The file a path finally names: a symbolic link resolved, anything else unchanged.
std::string ResolveTarget(const std::string& strPath) {
    struct stat st {};
    // lstat looks at the link itself, where stat would already follow it.
    if (lstat(strPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return strPath;
    char chResolved[PATH_MAX];
    if (realpath(strPath.c_str(), chResolved) == nullptr)
        return strPath;
    return chResolved;
}

}  // namespace

CLocalFileReplace::~CLocalFileReplace() {
    Discard();
}

void CLocalFileReplace::Discard() {
    // Both parts are tested separately because Commit may have closed the descriptor while the
    // temporary name still has to be removed.
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    if (!m_strTemp.empty()) {
        unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
}

bool CLocalFileReplace::Open(const std::string& strPath) {
    Discard();
    if (strPath.empty()) {
        errno = ENOENT;
        return false;
    }
    m_strTarget = ResolveTarget(strPath);
    struct stat st {};
    const bool bExists = stat(m_strTarget.c_str(), &st) == 0;
    if (bExists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A file the caller may not write is not replaced either.
    if (bExists && access(m_strTarget.c_str(), W_OK) != 0)
        return false;
    // In the target's directory (so on its file system, and the rename replaces the target in
    // one step), under a short name that fits wherever the target's own name fits.
    const size_t nSlash = m_strTarget.rfind('/');
    // The slash is kept: "/data/a.bin" gives "/data/", and "a.bin" gives an empty string, so the
    // temporary file lands in the current directory.
    const std::string strDir =
        nSlash == std::string::npos ? std::string() : m_strTarget.substr(0, nSlash + 1);
    for (int nTry = 0; nTry < 100; ++nTry) {
        char chName[48];
        std::snprintf(chName, sizeof(chName), ".tsfile-%ld-%u.part", static_cast<long>(getpid()),
                      g_nTempCounter.fetch_add(1));
        const std::string strTemp = strDir + chName;
        // O_EXCL refuses a name that already exists, so a leftover file is not overwritten; the
        // loop then tries the next counter value.
        const int fd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        m_fd = fd;
        m_strTemp = strTemp;
        if (bExists)
            fchmod(m_fd, st.st_mode & 07777);
        return true;
    }
    errno = EEXIST;
    return false;
}

bool CLocalFileReplace::Write(const void* pData, size_t nLength) {
    if (m_fd < 0)
        return false;
    const auto* p = static_cast<const uint8_t*>(pData);
    // write may take fewer bytes than asked, so the loop goes on with the rest, and a call
    // interrupted by a signal is repeated. A length of 0 succeeds at once.
    while (nLength > 0) {
        const ssize_t n = write(m_fd, p, nLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nLength -= static_cast<size_t>(n);
    }
    return true;
}

bool CLocalFileReplace::Commit() {
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    // Cleared before close, so that Discard cannot close the same number again after it may have
    // been reused elsewhere.
    m_fd = -1;
    if (close(fd) != 0 || rename(m_strTemp.c_str(), m_strTarget.c_str()) != 0) {
        // Discard calls unlink, which may change errno; the caller should see the error of close
        // or rename.
        const int nErr = errno;
        Discard();
        errno = nErr;
        return false;
    }
    m_strTemp.clear();
    return true;
}

int OpenLocalFileForReading(const std::string& strPath, uint64_t* pnSize) {
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait here. The flag is removed
    // below once the file has proved regular.
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int nErr = errno;
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : (nErr != 0 ? nErr : EINVAL);
        return -1;
    }
    const int nFlags = fcntl(fd, F_GETFL);
    if (nFlags >= 0)
        fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
    if (pnSize != nullptr)
        *pnSize = static_cast<uint64_t>(st.st_size);
    return fd;
}

}  // namespace nsTessaro
