/*
 * Stateless helpers over POSIX calls: text is rewritten character by character for use in names, a
 * read fills the whole buffer or fails, and a write yields a finished temporary file that the
 * caller must rename or unlink.
 */
#include "Modules/Base/CacheXmlToFileIo.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nsTessaro {

std::string MakeSafeFileNamePart(const std::string& strText) {
    std::string strOut;
    strOut.reserve(strText.size());
    for (char c : strText) {
        // As unsigned values, UTF-8 bytes from 0x80 up are not below 0x20 and pass unchanged.
        unsigned char u = static_cast<unsigned char>(c);
        // The dot test looks at the output, so "..." becomes "._.": the third dot follows the '_'
        // just written.
        if (u < 0x20 || u == 0x7F || c == '/' ||
            (c == '.' && !strOut.empty() && strOut.back() == '.'))
            c = '_';
        strOut += c;
    }
    return strOut;
}

int OpenCacheFileForReading(const std::string& strPath) {
    int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        // Set after close, which may itself change errno.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

bool ReadExactly(int fd, void* pBuffer, size_t nLength) {
    auto* p = static_cast<uint8_t*>(pBuffer);
    while (nLength > 0) {
        ssize_t n = read(fd, p, nLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        nLength -= static_cast<size_t>(n);
    }
    return true;
}

int WritePrivateTempFile(const std::string& strDirectory, const void* pData, size_t nLength,
                         std::string& strTempPath) {
    std::string strTemplate = strDirectory + ".xmlcache-XXXXXX";
    // Replaces the X's in place, so strTemplate then holds the real name.
    int fd = mkostemp(strTemplate.data(), O_CLOEXEC);  // created 0600
    if (fd < 0)
        return errno;
    const auto* p = static_cast<const uint8_t*>(pData);
    int nError = 0;
    while (nLength > 0) {
        ssize_t n = write(fd, p, nLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, and a result of 0 would mean success.
            nError = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        nLength -= static_cast<size_t>(n);
    }
    // close can report a delayed write error; an earlier error is kept.
    if (close(fd) != 0 && nError == 0)
        nError = errno;
    if (nError != 0) {
        unlink(strTemplate.c_str());
        return nError;
    }
    strTempPath = strTemplate;
    return 0;
}

}  // namespace nsTessaro
