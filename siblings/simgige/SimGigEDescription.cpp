// Where the simulated camera's description comes from.
#include "SimGigECamera.h"
#include "ZtSimGigECamera.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace simgige {

// dladdr on the function's own address names the file this code was linked into, so a build as a
// shared library gives the library's directory and a static build the program's. An empty string
// means failure, which both callers here turn into ZT_E_FILE.
std::string ModuleDirectory() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&ModuleDirectory), &info) == 0 ||
        info.dli_fname == nullptr)
        return std::string();
    std::string path = info.dli_fname;
    // The main program's name is as it was started: relative to the working directory, or
    // bare when found through $PATH (then ask the kernel).
    if (path[0] != '/') {
        // realpath with a null buffer returns malloc'd memory, hence the free below. It resolves
        // against the working directory of this moment; if that fails, the kernel's link is used
        // instead.
        char* real =
            path.find('/') != std::string::npos ? ::realpath(path.c_str(), nullptr) : nullptr;
        if (real != nullptr) {
            path = real;
            std::free(real);
        } else {
            // readlink writes no terminator, so the string is built from the returned length.
            char exe[4096];
            ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n <= 0)
                return std::string();
            path.assign(exe, size_t(n));
        }
    }
    // The slash is kept so callers can append a file name: "/opt/sim/tool" gives "/opt/sim/".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The three outputs are written only on success.
uint32_t ResolveDescription(const char* descriptionPath, std::string* path, bool* zipped,
                            uint32_t* size) {
    std::string p;
    if (descriptionPath != nullptr) {
        // Only a null pointer selects the default; an empty name is an error.
        if (*descriptionPath == '\0')
            return ZT_E_INVALID_PARAM;
        p = descriptionPath;
    } else {
        std::string dir = ModuleDirectory();
        if (dir.empty())
            return ZT_E_FILE;
        p = dir + ZTSIM_GEV_DESCRIPTION_FILE;
    }
    // Five characters are the shortest name with an extension ("a.xml"), and the check keeps the
    // subtraction below within the string.
    if (p.size() < 5)
        return ZT_E_INVALID_PARAM;
    const char* ext = p.c_str() + p.size() - 4;
    bool zip = strcasecmp(ext, ".zip") == 0;
    if (!zip && strcasecmp(ext, ".xml") != 0)
        return ZT_E_INVALID_PARAM;
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(p.c_str(), R_OK) != 0)
        return ZT_E_FILE;
    // The camera keeps the description in its memory behind a 512-byte URL: keep it sane.
    if (st.st_size <= 0 || st.st_size > (16 << 20))
        return ZT_E_FILE;
    *path = p;
    *zipped = zip;
    *size = uint32_t(st.st_size);
    return ZT_OK;
}

}  // namespace simgige

extern "C" uint32_t ZTSIM_GetDefaultGigEDescriptionPath(char* buffer, uint32_t size,
                                                        uint32_t* length) {
    if (length == nullptr)
        return ZT_E_INVALID_PARAM;
    std::string dir = simgige::ModuleDirectory();
    if (dir.empty())
        return ZT_E_FILE;
    // The length counts the terminator and is set before the buffer is looked at, so a call with a
    // null buffer asks for the size.
    std::string p = dir + ZTSIM_GEV_DESCRIPTION_FILE;
    *length = uint32_t(p.size() + 1);
    if (buffer == nullptr || size < p.size() + 1)
        return ZT_E_BUFFER_TOO_SMALL;
    std::memcpy(buffer, p.c_str(), p.size() + 1);
    return ZT_OK;
}
