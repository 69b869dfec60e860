// Process identity through /proc.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "Modules/Base/Common.h"
#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {

// Executable file name of a process from its exe link; false when the link cannot be read
// (another user's process, a kernel thread).
bool ExeName(const std::string& procDir, std::string& strName) {
    char buf[PATH_MAX];
    ssize_t n = readlink((procDir + "/exe").c_str(), buf, sizeof(buf) - 1);
    if (n <= 0)
        return false;
    std::string path(buf, static_cast<size_t>(n));
    static const char kDeleted[] = " (deleted)";
    if (path.size() > sizeof(kDeleted) - 1 &&
        path.compare(path.size() - (sizeof(kDeleted) - 1), std::string::npos, kDeleted) == 0)
        path.resize(path.size() - (sizeof(kDeleted) - 1));
    size_t slash = path.rfind('/');
    strName = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

bool ReadFirstLine(const std::string& path, std::string& strLine) {
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    char buf[1024];
    bool ok = fgets(buf, sizeof(buf), f) != nullptr;
    fclose(f);
    if (!ok)
        return false;
    strLine = buf;
    while (!strLine.empty() && (strLine.back() == '\n' || strLine.back() == '\r'))
        strLine.pop_back();
    return true;
}

// The fields of /proc/<pid>/stat after the parenthesised name (which may hold anything, ')'
// and spaces included): the state letter first, which is field 3.
bool StatFieldsAfterName(const std::string& procDir, std::string& strFields) {
    std::string stat;
    if (!ReadFirstLine(procDir + "/stat", stat))
        return false;
    size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size())
        return false;
    strFields = stat.substr(close + 2);
    return true;
}

char ProcessState(const std::string& procDir) {
    std::string fields;
    return StatFieldsAfterName(procDir, fields) ? fields[0] : '\0';
}

bool IsGone(char state) {
    return state == '\0' || state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace

ZT_STATUS GetCurrentProcessInfo(char* pName, uint32_t nNameSize, uint32_t* pProcessId) {
    if (pName == nullptr || nNameSize == 0 || pProcessId == nullptr)
        return ZT_E_INVALID_PARAM;
    std::string name;
    if (!ExeName("/proc/self", name) && !ReadFirstLine("/proc/self/comm", name))
        name.clear();
    ZT_StrCopy(pName, nNameSize, name.c_str());
    *pProcessId = static_cast<uint32_t>(getpid());
    return ZT_OK;
}

bool IsProcessAlive(const char* pName, uint32_t nProcessId) {
    if (nProcessId == 0 || pName == nullptr || pName[0] == '\0')
        return false;
    std::string procDir = "/proc/" + std::to_string(nProcessId);
    if (IsGone(ProcessState(procDir)))
        return false;
    std::string name;
    if (ExeName(procDir, name))
        return name == pName;
    // Without access to the exe link only the name the kernel keeps (15 characters) is known.
    if (!ReadFirstLine(procDir + "/comm", name))
        return false;
    return name == std::string(pName).substr(0, 15);
}

bool GetProcessStartTime(uint32_t nProcessId, uint64_t* pStartTime) {
    if (nProcessId == 0 || pStartTime == nullptr)
        return false;
    std::string fields;
    if (!StatFieldsAfterName("/proc/" + std::to_string(nProcessId), fields) || IsGone(fields[0]))
        return false;
    // Field 22 is the 20th of the fields that follow the name.
    const char* p = fields.c_str();
    for (int i = 0; i < 19; ++i) {
        p = strchr(p, ' ');
        if (p == nullptr)
            return false;
        ++p;
    }
    char* pEnd = nullptr;
    errno = 0;
    unsigned long long value = strtoull(p, &pEnd, 10);
    if (pEnd == p || errno != 0 || (*pEnd != ' ' && *pEnd != '\0'))
        return false;
    *pStartTime = value;
    return true;
}

bool IsProcessInstanceAlive(uint32_t nProcessId, uint64_t nStartTime) {
    uint64_t now = 0;
    return GetProcessStartTime(nProcessId, &now) && now == nStartTime;
}

}  // namespace nsTessaro
