/*
 * Decides whether a service is up by reading /proc first and falling back to a pid file. The
 * process scan compares names and then the state letter; the fallback takes a number from the file
 * and applies the same state test. Failures to open or read count as "not running" rather than
 * being reported, so callers get a plain yes or no.
 */
#include "log/LogServiceProbe.h"

#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nsTessaro {

namespace {

// Reads a small file whole; empty on failure.
std::string ReadSmallFile(const char* pPath) {
    int fd = open(pPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    char buf[512];
    // A single read of at most 511 bytes; anything longer is cut, which still covers the short
    // files read here.
    ssize_t n = read(fd, buf, sizeof(buf) - 1);
    close(fd);
    if (n <= 0)
        return {};
    return std::string(buf, static_cast<size_t>(n));
}

// The state letter of /proc/<pid>/stat (after the parenthesised name); 0 when unreadable.
char ProcessState(long nPid) {
    char szPath[64];
    snprintf(szPath, sizeof(szPath), "/proc/%ld/stat", nPid);
    std::string s = ReadSmallFile(szPath);
    // The process name may itself contain ')', so the last one is sought: in "42 (a) b) S 1" it is
    // the one after b, and the state letter S stands two characters further on.
    size_t p = s.rfind(')');
    if (p == std::string::npos || p + 2 >= s.size())
        return 0;
    return s[p + 2];
}

bool IsLivePid(long nPid) {
    if (nPid <= 0)
        return false;
    char c = ProcessState(nPid);
    return c != 0 && c != 'Z' && c != 'X';
}

bool ProcessHasName(long nPid, const char* pName) {
    char szPath[64];
    snprintf(szPath, sizeof(szPath), "/proc/%ld/comm", nPid);
    std::string comm = ReadSmallFile(szPath);
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r'))
        comm.pop_back();
    if (comm == pName)
        return true;
    // Linux cuts comm to 15 characters, so a longer name can match only through the executable's
    // link.
    snprintf(szPath, sizeof(szPath), "/proc/%ld/exe", nPid);
    char szExe[4096];
    ssize_t n = readlink(szPath, szExe, sizeof(szExe) - 1);
    if (n <= 0)
        return false;
    // readlink does not terminate its result; the buffer size passed above leaves room for this
    // byte.
    szExe[n] = '\0';
    const char* pBase = strrchr(szExe, '/');
    return strcmp(pBase ? pBase + 1 : szExe, pName) == 0;
}

}  // namespace

bool IsProcessNameLive(const char* pName) {
    if (pName == nullptr || pName[0] == '\0')
        return false;
    DIR* d = opendir("/proc");
    if (d == nullptr)
        return false;
    bool bFound = false;
    while (!bFound) {
        struct dirent* e = readdir(d);
        if (e == nullptr)
            break;
        // Process directories in /proc are named by their pid; other entries are skipped.
        if (!isdigit(static_cast<unsigned char>(e->d_name[0])))
            continue;
        long nPid = strtol(e->d_name, nullptr, 10);
        bFound = ProcessHasName(nPid, pName) && IsLivePid(nPid);
    }
    closedir(d);
    return bFound;
}

std::string LogIpcDirectory() {
    std::string dir;
    const char* pRuntime = getenv("XDG_RUNTIME_DIR");
    // Once the variable is set, its directory alone is considered: if that fails the checks below,
    // /tmp is not tried.
    if (pRuntime != nullptr && pRuntime[0] != '\0')
        dir = std::string(pRuntime) + "/tessaro";
    else
        dir = "/tmp/tessaro-" + std::to_string(getuid());
    struct stat st;
    // lstat does not follow a symbolic link, so a link to a directory is refused.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    // Any group or other permission bit disqualifies: 0700 passes, while 0750 leaves 050 under the
    // mask and fails.
    if (st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

bool IsLogServiceRunning(const char* pName) {
    if (pName == nullptr || pName[0] == '\0')
        return false;
    if (IsProcessNameLive(pName))
        return true;
    std::string dir = LogIpcDirectory();
    if (dir.empty())
        return false;
    std::string path = dir + "/" + pName + ".pid";
    struct stat st;
    // Only a plain file of the user's own counts.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
        return false;
    std::string text = ReadSmallFile(path.c_str());
    char* pEnd = nullptr;
    // strtol stops at the first character that is no digit, so "123\n" gives 123. With no number
    // at all, pEnd stays at the start of the text, which also catches an empty or unreadable file.
    long nPid = strtol(text.c_str(), &pEnd, 10);
    if (pEnd == text.c_str())
        return false;
    return IsLivePid(nPid);
}

}  // namespace nsTessaro
