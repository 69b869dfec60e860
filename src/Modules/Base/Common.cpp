/*
 * Independent helpers for time, debugger detection, the location of the running module and path
 * text. None of them keeps state between calls. GetModuleDirectory is the only one with several
 * steps: it searches the loaded modules for its own address and falls back to other sources for
 * the path.
 */
#include "Modules/Base/Common.h"

#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "platform/ZtOs.h"

namespace nsTessaro {

// Counts from an arbitrary start, so only differences mean something; setting the system clock
// does not make it jump.
double GetHighResTimeMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Reads the local calendar fields back as if they were UTC, so the result is the local wall clock
// and not Unix time: at UTC+2 it is 7,200,000 ms ahead. It jumps when daylight saving changes. 0
// stands for a failure or a time before 1970.
uint64_t GetLocalTimeMs() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    struct tm local;
    time_t now = ts.tv_sec;
    if (localtime_r(&now, &local) == nullptr)
        return 0;
    time_t asCalendar = timegm(&local);
    if (asCalendar < 0)
        return 0;
    return static_cast<uint64_t>(asCalendar) * 1000u + static_cast<uint64_t>(ts.tv_nsec / 1000000);
}

// The kernel gives the tracer's process id, or 0 when there is none, so other tracers such as
// strace count too. An unreadable status file counts as no debugger.
bool IsUnderDebugger() {
    FILE* f = fopen("/proc/self/status", "re");
    if (f == nullptr)
        return false;
    char line[256];
    long tracer = 0;
    while (fgets(line, sizeof(line), f) != nullptr) {
        if (strncmp(line, "TracerPid:", 10) == 0) {
            tracer = strtol(line + 10, nullptr, 10);
            break;
        }
    }
    fclose(f);
    return tracer != 0;
}

int32_t SafeStrCopy(char* pDest, size_t nDestSize, const char* pSrc) {
    return ZT_StrCopy(pDest, nDestSize, pSrc);
}

namespace {

struct ModuleSearch {
    uintptr_t address;
    bool bFound;
    bool bMainProgram;
    std::string name;
};

// Called by dl_iterate_phdr for each loaded module; returning 1 ends the walk. A segment covers
// start up to but not including start + p_memsz: base 0x7000, p_vaddr 0x1000 and p_memsz 0x500
// cover 0x8000 to 0x84FF.
int FindModule(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        if (search->address >= start && search->address < start + ph.p_memsz) {
            search->bFound = true;
            // The main program is listed with an empty name.
            search->bMainProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
            if (!search->bMainProgram)
                search->name = info->dlpi_name;
            return 1;
        }
    }
    return 0;
}

bool ReadSelfExe(std::string& strPath) {
    char buf[PATH_MAX];
    // readlink adds no terminator, so the length it returns is used.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n <= 0)
        return false;
    strPath.assign(buf, static_cast<size_t>(n));
    return true;
}

}  // namespace

void GetModuleDirectory(std::string& strDir) {
    // Searching for this function's own address finds the shared library when the code is linked
    // into one, not the program that loaded it. On failure strDir keeps its old value.
    ModuleSearch search{reinterpret_cast<uintptr_t>(&GetModuleDirectory), false, false, {}};
    dl_iterate_phdr(FindModule, &search);

    std::string path;
    if (search.bFound && search.bMainProgram) {
        // Linked into the program itself: the name the loader has may be relative or empty.
        if (!ReadSelfExe(path))
            return;
    } else {
        if (search.bFound) {
            path = search.name;
        } else {
            Dl_info info;
            memset(&info, 0, sizeof(info));
            if (dladdr(reinterpret_cast<void*>(&GetModuleDirectory), &info) == 0 ||
                info.dli_fname == nullptr || info.dli_fname[0] == '\0')
                return;
            path = info.dli_fname;
        }
        char resolved[PATH_MAX];
        // Resolves links, so the result is the directory of the real file; if that fails, the
        // loader's path is used as it is.
        if (realpath(path.c_str(), resolved) != nullptr)
            path = resolved;
    }
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return;
    strDir = path.substr(0, slash + 1);
}

// With HOME=/u, "$(HOME)/x" becomes "/u/x". An unset variable is replaced by nothing, and an
// unclosed or blank name ends the expansion, leaving the rest as it stands.
void ExpandEnvVariables(std::string& strPath) {
    size_t pos = 0;
    for (;;) {
        size_t dollar = strPath.find('$', pos);
        if (dollar == std::string::npos)
            return;
        size_t close = strPath.find(')', dollar + 1);
        if (close == std::string::npos)
            return;
        // The character after '$' stands for the opening parenthesis.
        if (close < dollar + 2)
            return;
        std::string name = strPath.substr(dollar + 2, close - dollar - 2);
        if (name.find_first_not_of(' ') == std::string::npos)
            return;
        const char* pValue = getenv(name.c_str());
        std::string value = pValue != nullptr ? pValue : "";
        strPath.replace(dollar, close - dollar + 1, value);
        // Continues behind the inserted value, so a '$' inside a value is not expanded and a
        // variable that names itself cannot loop forever.
        pos = dollar + value.size();
    }
}

// Backslashes count only when there is no '/'. "a/b.xml" gives "b.xml", while "a/" has no name
// after the separator and is returned whole.
void GetFileNameFromPath(std::string& strOut, const std::string& strPath) {
    size_t sep = strPath.rfind('/');
    if (sep == std::string::npos)
        sep = strPath.rfind('\\');
    if (sep == std::string::npos || sep + 1 == strPath.size()) {
        strOut = strPath;
        return;
    }
    strOut = strPath.substr(sep + 1);
}

}  // namespace nsTessaro
