/*
 * Reads items of a zip archive held in memory by giving minizip I/O callbacks that work on the
 * caller's buffer. The public functions check the handle and pass the call to its ZipArchive,
 * which owns the minizip handle and keeps track of the directory position and the one item open
 * for reading. Unzip can be called repeatedly for the same index to fetch an item in pieces, while
 * a GetItem call with a valid index in between closes that item. The buffer is not copied and must
 * outlive the handle. Nothing is locked, so calls on one handle must not overlap.
 */
#include "Modules/Base/ZipReader.h"

#include <minizip/unzip.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/ZtOs.h"

namespace nsTessaro {

namespace {

// The archive's only view of the caller's bytes: every read and seek of the zip library goes
// through here and is bounded by the data length.
struct MemorySource {
    // Borrowed from the caller, never freed here.
    const uint8_t* pData = nullptr;
    uint64_t nLength = 0;
    uint64_t nPos = 0;
};

// The file name is ignored; the opaque pointer itself serves as the stream for the other
// callbacks.
voidpf ZCALLBACK MemOpen(voidpf opaque, const void*, int) {
    auto* src = static_cast<MemorySource*>(opaque);
    src->nPos = 0;
    return src;
}

uLong ZCALLBACK MemRead(voidpf, voidpf stream, void* buf, uLong size) {
    auto* src = static_cast<MemorySource*>(stream);
    // Past this check the subtraction below cannot wrap. Near the end the count comes back short
    // instead of failing.
    if (src->nPos >= src->nLength)
        return 0;
    uint64_t n = std::min<uint64_t>(size, src->nLength - src->nPos);
    memcpy(buf, src->pData + src->nPos, n);
    src->nPos += n;
    return static_cast<uLong>(n);
}

// The source is read-only, so nothing is ever written.
uLong ZCALLBACK MemWrite(voidpf, voidpf, const void*, uLong) {
    return 0;
}

ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream) {
    return static_cast<MemorySource*>(stream)->nPos;
}

// Offsets are unsigned, so a seek cannot go back from its base, and from the end only offset 0 is
// accepted.
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* src = static_cast<MemorySource*>(stream);
    uint64_t base;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            base = 0;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            base = src->nPos;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            base = src->nLength;
            break;
        default:
            return -1;
    }
    // Compared by subtraction so that base + offset cannot overflow. With length 100 and position
    // 40, a relative offset of 60 lands on 100 and 61 is refused; a refused seek leaves the
    // position as it was.
    if (base > src->nLength || offset > src->nLength - base)
        return -1;
    src->nPos = base + offset;
    return 0;
}

// The stream is a member of ZipArchive, so there is nothing to free.
int ZCALLBACK MemClose(voidpf, voidpf) {
    return 0;
}
int ZCALLBACK MemError(voidpf, voidpf) {
    return 0;
}

constexpr uint16_t kExtendedTimestampTag = 0x5455;  // "UT"
constexpr uint64_t kTicksPerSecond = 10000000ull;
// Ticks of 100 ns from 1601-01-01 to 1970-01-01: 134774 days of 864000000000 ticks.
constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;

bool IsLeapYear(uint32_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Low half first, then high half: 0x100000002 becomes {2, 1}.
ZipFileTime ToFileTime(uint64_t ticks) {
    return ZipFileTime{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

// Sizes that do not fit a signed 32-bit value are reported as -1: 0x7FFFFFFF passes, 0x80000000
// does not.
int32_t ClampSize(uint64_t n) {
    return n > 0x7FFFFFFFull ? -1 : static_cast<int32_t>(n);
}

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would overflow
// an int. Reading by bytes also works at any alignment.
uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t UnixToFileTime(uint32_t raw) {
    // The stored seconds are signed, so times before 1970 work: 0xFFFFFFFF is -1 and gives one
    // second before the epoch. Even the lowest value stays above zero once the epoch is added.
    int64_t t = static_cast<int32_t>(raw);
    return static_cast<uint64_t>(t * static_cast<int64_t>(kTicksPerSecond) +
                                 static_cast<int64_t>(kUnixEpochTicks));
}

// Times of the first extended-timestamp block of an extra field, each only when present.
void ApplyExtendedTimestamp(const std::vector<uint8_t>& extra, ZipEntry* pEntry) {
    const size_t len = extra.size();
    size_t off = 0;
    // A block is a 2-byte tag, a 2-byte size and its data, all little-endian. The strict
    // comparison guarantees at least one byte after the header, which is the flags byte read
    // below.
    while (off + 4 < len) {
        uint16_t tag = static_cast<uint16_t>(extra[off] | (extra[off + 1] << 8));
        size_t size = static_cast<size_t>(extra[off + 2] | (extra[off + 3] << 8));
        if (tag != kExtendedTimestampTag) {
            off += 4 + size;
            continue;
        }
        // The size comes from the archive, so the block's end is also capped by the real length of
        // the field.
        const size_t end = std::min(len, off + 4 + size);
        const uint8_t flags = extra[off + 4];
        size_t pos = off + 5;
        ZipFileTime* targets[3] = {&pEntry->modificationTime, &pEntry->accessTime,
                                   &pEntry->creationTime};
        // The times are stored in target order and absent ones take no space. With flags 5 the
        // modification time is at off + 5 and the creation time right behind it at off + 9.
        for (int bit = 0; bit < 3; ++bit) {
            if ((flags & (1u << bit)) == 0)
                continue;
            // When the block is cut short, the remaining targets keep the DOS time GetItem gave
            // them.
            if (pos + 4 > end)
                break;
            *targets[bit] = ToFileTime(UnixToFileTime(ReadLe32(&extra[pos])));
            pos += 4;
        }
        break;
    }
}

// Starts from the Unix layout, with the file mode in the upper 16 bits: 0x40000000 is the
// directory bit and 0x00800000 the owner's write permission. So 0x41ED0000, a directory with mode
// 0755, gives directory and archive without read-only.
uint32_t AttributesOf(const unz_file_info64& info) {
    const uint32_t a = static_cast<uint32_t>(info.external_fa);
    const uint32_t host = static_cast<uint32_t>(info.version >> 8) & 0xFF;
    bool bDir = (a & 0x40000000u) != 0;
    bool bReadOnly = (a & 0x00800000u) == 0;
    bool bHidden = false, bSystem = false, bArchive = true;
    // For these host systems the low byte holds DOS attribute bits instead, which replace all five
    // flags.
    if (host == 0 || host == 7 || host == 11 || host == 14) {
        bReadOnly = (a & 0x01) != 0;
        bHidden = (a & 0x02) != 0;
        bSystem = (a & 0x04) != 0;
        bDir = (a & 0x10) != 0;
        bArchive = (a & 0x20) != 0;
    }
    uint32_t r = 0;
    if (bDir)
        r |= ZIP_ATTR_DIRECTORY;
    if (bArchive)
        r |= ZIP_ATTR_ARCHIVE;
    if (bHidden)
        r |= ZIP_ATTR_HIDDEN;
    if (bReadOnly)
        r |= ZIP_ATTR_READONLY;
    if (bSystem)
        r |= ZIP_ATTR_SYSTEM;
    return r;
}

}  // namespace

// State behind a ZipHandle. Directory position and open item are tracked separately, so a read can
// resume where it stopped and a lookup need not start over from the first item.
class ZipArchive {
  public:
    explicit ZipArchive(const char* pPassword) {
        if (pPassword != nullptr) {
            m_bHasPassword = true;
            m_strPassword = pPassword;
        }
    }
    ~ZipArchive() { Close(); }
    // The minizip handle is owned and holds the address of m_source, so a copy would close it
    // twice and point into another object.
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    uint32_t Open(const void* pData, uint32_t nLength);
    uint32_t GetItem(int32_t nIndex, ZipEntry* pEntry);
    uint32_t Unzip(int32_t nIndex, void* pBuffer, uint32_t nSize, uint32_t* pWritten);
    void Close();

  private:
    void CloseCurrentItem();
    uint32_t MoveTo(int32_t nIndex);

    MemorySource m_source;
    unzFile m_hZip = nullptr;
    uint64_t m_nItemCount = 0;
    int32_t m_nPosition = 0;  // item the zip library stands on
    bool m_bPositionValid = false;
    // Set while m_bCurrentOpen is false, it marks an item already read to its end: the next Unzip
    // of that index reports completion with no bytes.
    int32_t m_nCurrentItem = -1;  // item open for reading
    bool m_bCurrentOpen = false;  // the zip library holds it open (false once it ended)
    // Result of the last successful lookup of an item, valid for m_nCachedIndex.
    ZipEntry m_cachedEntry{};
    int32_t m_nCachedIndex = -1;
    // Tells a missing password from an empty one.
    bool m_bHasPassword = false;
    std::string m_strPassword;
};

uint32_t ZipArchive::Open(const void* pData, uint32_t nLength) {
    if (m_hZip != nullptr)
        return ZIP_E_ALREADY_OPEN;
    if (pData == nullptr || nLength == 0)
        return ZIP_E_NOT_ZIP;
    m_source.pData = static_cast<const uint8_t*>(pData);
    m_source.nLength = nLength;
    m_source.nPos = 0;

    zlib_filefunc64_def io;
    memset(&io, 0, sizeof(io));
    io.zopen64_file = MemOpen;
    io.zread_file = MemRead;
    io.zwrite_file = MemWrite;
    io.ztell64_file = MemTell;
    io.zseek64_file = MemSeek;
    io.zclose_file = MemClose;
    io.zerror_file = MemError;
    io.opaque = &m_source;
    // The name is only a placeholder, as MemOpen does not look at it.
    m_hZip = unzOpen2_64("memory", &io);
    if (m_hZip == nullptr)
        return ZIP_E_NOT_ZIP;

    unz_global_info64 gi;
    if (unzGetGlobalInfo64(m_hZip, &gi) != UNZ_OK) {
        Close();
        return ZIP_E_NOT_ZIP;
    }
    m_nItemCount = gi.number_entry;
    m_nPosition = 0;  // opening stands on the first item
    m_bPositionValid = true;
    return ZIP_OK;
}

// Drops the status of the close, so an item given up halfway raises no error here.
void ZipArchive::CloseCurrentItem() {
    if (m_bCurrentOpen)
        unzCloseCurrentFile(m_hZip);
    m_bCurrentOpen = false;
    m_nCurrentItem = -1;
}

void ZipArchive::Close() {
    if (m_hZip == nullptr)
        return;
    // The item goes first because it is closed through the archive handle. Clearing that handle
    // afterwards makes a second Close return at once.
    CloseCurrentItem();
    unzClose(m_hZip);
    m_hZip = nullptr;
}

// The directory can only be walked forward. Standing on 5, index 8 takes three steps; index 3 goes
// back to the first item and takes three steps from there. Callers check the index against
// m_nItemCount beforehand.
uint32_t ZipArchive::MoveTo(int32_t nIndex) {
    if (!m_bPositionValid || nIndex < m_nPosition) {
        // Invalid until the rewind succeeds, so a failure here makes the next call start over.
        m_bPositionValid = false;
        if (unzGoToFirstFile(m_hZip) != UNZ_OK)
            return ZIP_E_BAD_HEADER;
        m_nPosition = 0;
        m_bPositionValid = true;
    }
    while (m_nPosition < nIndex) {
        if (unzGoToNextFile(m_hZip) != UNZ_OK) {
            m_bPositionValid = false;  // the directory ended early or is damaged
            return ZIP_E_BAD_HEADER;
        }
        ++m_nPosition;
    }
    return ZIP_OK;
}

// Index -1 asks for the number of items, returned in pEntry->index. Any accepted index closes the
// item being read, even on a cache hit, so a later Unzip of it starts again at its first byte.
uint32_t ZipArchive::GetItem(int32_t nIndex, ZipEntry* pEntry) {
    if (nIndex < -1 || (nIndex >= 0 && static_cast<uint64_t>(nIndex) >= m_nItemCount))
        return ZIP_E_ARGUMENT;
    CloseCurrentItem();
    if (nIndex != -1 && nIndex == m_nCachedIndex) {
        *pEntry = m_cachedEntry;
        return ZIP_OK;
    }
    if (nIndex == -1) {
        memset(pEntry, 0, sizeof(*pEntry));
        pEntry->index =
            m_nItemCount > 0x7FFFFFFFull ? 0x7FFFFFFF : static_cast<int32_t>(m_nItemCount);
        return ZIP_OK;
    }

    uint32_t r = MoveTo(nIndex);
    if (r != ZIP_OK)
        return r;

    unz_file_info64 info;
    char name[261];
    // minizip does not terminate a name that fills the 260 bytes it is offered; the zeroed last
    // byte does.
    memset(name, 0, sizeof(name));
    if (unzGetCurrentFileInfo64(m_hZip, &info, name, 260, nullptr, 0, nullptr, 0) != UNZ_OK)
        return ZIP_E_BAD_HEADER;

    // Opening the item raw checks its local header against the directory without inflating.
    int method = 0, level = 0;
    if (unzOpenCurrentFile2(m_hZip, &method, &level, 1) != UNZ_OK)
        return ZIP_E_BAD_HEADER;
    std::vector<uint8_t> extra;
    // Without a buffer the call returns the length, and the second call copies the bytes. Both
    // need the item open, so every way out from here has to close it.
    int nExtra = unzGetLocalExtrafield(m_hZip, nullptr, 0);
    if (nExtra < 0) {
        unzCloseCurrentFile(m_hZip);
        return ZIP_E_EXTRA_FIELD;
    }
    if (nExtra > 0) {
        extra.resize(static_cast<size_t>(nExtra));
        int got = unzGetLocalExtrafield(m_hZip, extra.data(), static_cast<unsigned>(nExtra));
        if (got != nExtra) {
            unzCloseCurrentFile(m_hZip);
            return ZIP_E_EXTRA_FIELD;
        }
    }
    unzCloseCurrentFile(m_hZip);

    memset(pEntry, 0, sizeof(*pEntry));
    pEntry->index = nIndex;
    ZipCleanItemName(name);
    ZT_StrCopy(pEntry->name, sizeof(pEntry->name), name);
    pEntry->attributes = AttributesOf(info);
    pEntry->compressedSize = ClampSize(info.compressed_size);
    pEntry->uncompressedSize = ClampSize(info.uncompressed_size);
    // The DOS time fills all three fields first, then the extended timestamps overwrite those they
    // carry.
    ZipFileTime t = ToFileTime(ZipDosTimeToFileTime(static_cast<uint32_t>(info.dosDate)));
    pEntry->accessTime = pEntry->creationTime = pEntry->modificationTime = t;
    ApplyExtendedTimestamp(extra, pEntry);

    // Stored only once the entry is complete, so a failed lookup never reaches the cache.
    m_cachedEntry = *pEntry;
    m_nCachedIndex = nIndex;
    return ZIP_OK;
}

// Fetches an item in as many calls as the buffer needs. For 1000 bytes and a buffer of 600, the
// first call returns ZIP_E_MORE_DATA with 600 written, the second ZIP_OK with 400, and a third
// ZIP_OK with 0; after that the item starts over.
uint32_t ZipArchive::Unzip(int32_t nIndex, void* pBuffer, uint32_t nSize, uint32_t* pWritten) {
    if (nIndex < 0 || (pBuffer == nullptr && nSize > 0))
        return ZIP_E_ARGUMENT;
    if (nIndex != m_nCurrentItem) {
        CloseCurrentItem();
        if (static_cast<uint64_t>(nIndex) >= m_nItemCount)
            return ZIP_E_ARGUMENT;
        if (MoveTo(nIndex) != ZIP_OK)
            return ZIP_E_INFLATE;
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(m_hZip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            return ZIP_E_INFLATE;
        // Bit 0 of the flags marks an encrypted item; without a password it is refused before
        // anything is opened.
        if ((info.flag & 1u) != 0 && !m_bHasPassword)
            return ZIP_E_PASSWORD;
        // Only stored and deflated items can be read; the zip library would hand out the raw
        // bytes of any other method as if they were the content.
        if (info.compression_method != 0 && info.compression_method != Z_DEFLATED)
            return ZIP_E_INFLATE;
        int rc = m_bHasPassword ? unzOpenCurrentFilePassword(m_hZip, m_strPassword.c_str())
                                : unzOpenCurrentFile(m_hZip);
        // A zip library built without decryption refuses any password.
        if (rc != UNZ_OK)
            return (info.flag & 1u) != 0 ? ZIP_E_PASSWORD : ZIP_E_INFLATE;
        m_nCurrentItem = nIndex;
        m_bCurrentOpen = true;
    }
    if (!m_bCurrentOpen) {
        // The item was read to its end by an earlier call.
        m_nCurrentItem = -1;
        return ZIP_OK;
    }

    auto* pOut = static_cast<uint8_t*>(pBuffer);
    uint64_t total = 0;
    int err = 0;
    // Asked before the first read so that an empty item finishes at once, even with a buffer of
    // size 0.
    bool bEnd = unzeof(m_hZip) != 0;
    while (total < nSize && !bEnd) {
        // minizip returns the count as an int, so a chunk is limited to 1 GiB to keep it positive.
        unsigned chunk = static_cast<unsigned>(std::min<uint64_t>(nSize - total, 1u << 30));
        int n = unzReadCurrentFile(m_hZip, pOut + total, chunk);
        if (n < 0) {
            err = n;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        bEnd = unzeof(m_hZip) != 0;
    }
    // Set on failure too, where it tells how many bytes arrived before the error.
    if (pWritten != nullptr)
        *pWritten = static_cast<uint32_t>(total);

    if (err == 0 && bEnd) {
        // Closing at the end checks the item's CRC.
        int rc = unzCloseCurrentFile(m_hZip);
        m_bCurrentOpen = false;
        if (rc != UNZ_OK) {
            m_nCurrentItem = -1;
            return ZIP_E_INFLATE;
        }
        // An empty item has already reported its zero bytes. Any other keeps its index, so the
        // next call can signal the end.
        if (total == 0)
            m_nCurrentItem = -1;
        return ZIP_OK;
    }
    if (err == 0 && total == nSize)
        return ZIP_E_MORE_DATA;  // stays open, goes on next call
    // An error, or the data ran out before the item's recorded size.
    CloseCurrentItem();
    return ZIP_E_INFLATE;
}

// Strips drive prefixes, leading separators and everything up to a parent step, in place; the name
// only gets shorter. It starts over after each cut because one removal can expose another:
// "C:\x\..\b.txt" becomes "\x\..\b.txt", then "x\..\b.txt", then "b.txt".
void ZipCleanItemName(char* pName) {
    if (pName == nullptr)
        return;
    static const char* const kParentSteps[] = {"\\..\\", "\\../", "/../", "/..\\"};
    for (;;) {
        size_t n = strlen(pName);
        if (n >= 2 && pName[1] == ':') {
            // n - 1 bytes are the remaining n - 2 characters and the terminator.
            memmove(pName, pName + 2, n - 1);
            continue;
        }
        if (pName[0] == '\\' || pName[0] == '/') {
            memmove(pName, pName + 1, n);
            continue;
        }
        char* pHit = nullptr;
        for (const char* step : kParentSteps) {
            pHit = strstr(pName, step);
            if (pHit != nullptr)
                break;
        }
        if (pHit == nullptr)
            return;
        // Each of the listed steps is four characters long; a longer one would need its own length
        // here.
        char* pRest = pHit + 4;
        memmove(pName, pRest, strlen(pRest) + 1);
    }
}

// The date is in the upper 16 bits and the time in the lower, with seconds in units of two.
// 0x586F63C5 is 2024-03-15 12:30:10.
uint64_t ZipDosTimeToFileTime(uint32_t nDosDateTime) {
    static const uint32_t kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
    const uint32_t date = nDosDateTime >> 16;
    const uint32_t tod = nDosDateTime & 0xFFFF;
    const uint32_t year = (date >> 9) + 1980;
    // Four bits can hold 0 and 13 to 15, which would index outside the day table. A day of 0 is
    // likewise taken as 1 further down.
    const uint32_t month = std::clamp<uint32_t>((date >> 5) & 15, 1, 12);
    const uint32_t day = date & 31;
    const uint32_t hour = tod >> 11;
    const uint32_t minute = (tod >> 5) & 63;
    const uint32_t second = (tod & 31) * 2;

    // Whole days since 1601-01-01; 1980-01-01 comes to 138426. The leap day of the current year
    // counts only from March on.
    uint64_t days = 0;
    for (uint32_t y = 1601; y < year; ++y)
        days += IsLeapYear(y) ? 366 : 365;
    days += kDaysBefore[month - 1] + (month > 2 && IsLeapYear(year) ? 1 : 0);
    days += day > 0 ? day - 1 : 0;
    uint64_t ticks = days * 864000000000ull + hour * 36000000000ull + minute * 600000000ull +
                     second * kTicksPerSecond;

    // The DOS time is local; shift by the zone offset in force at that moment.
    struct tm local;
    memset(&local, 0, sizeof(local));
    local.tm_year = static_cast<int>(year) - 1900;
    local.tm_mon = static_cast<int>(month) - 1;
    local.tm_mday = day > 0 ? static_cast<int>(day) : 1;
    local.tm_hour = static_cast<int>(hour);
    local.tm_min = static_cast<int>(minute);
    local.tm_sec = static_cast<int>(second);
    // Leaves it to mktime to find out whether daylight saving time applied on that date.
    local.tm_isdst = -1;
    // Copied before mktime runs, since mktime adjusts its argument.
    struct tm asUtc = local;
    time_t tLocal = mktime(&local);
    time_t tUtc = timegm(&asUtc);
    if (tLocal != static_cast<time_t>(-1) && tUtc != static_cast<time_t>(-1)) {
        // Reading the same clock time as UTC and as local time gives the offset: at UTC+2, noon is
        // 12:00 UTC in tUtc but 10:00 UTC in tLocal, so 7200 seconds are taken off. If either
        // conversion fails, the ticks stay unshifted.
        int64_t shift = static_cast<int64_t>(tUtc) - static_cast<int64_t>(tLocal);  // east > 0
        int64_t shifted =
            static_cast<int64_t>(ticks) - shift * static_cast<int64_t>(kTicksPerSecond);
        if (shifted >= 0)
            ticks = static_cast<uint64_t>(shifted);
    }
    return ticks;
}

// Null stands for every failure, from lack of memory to data that is no zip archive. A returned
// handle owns the archive and is released with ZipClose.
ZipHandle* ZipOpenFromMemory(const void* pData, uint32_t nLength, const char* pPassword) {
    auto* pArchive = new (std::nothrow) ZipArchive(pPassword);
    if (pArchive == nullptr)
        return nullptr;
    if (pArchive->Open(pData, nLength) != ZIP_OK) {
        delete pArchive;
        return nullptr;
    }
    auto* pHandle = new (std::nothrow) ZipHandle{ZIP_HANDLE_READ, pArchive};
    // No handle took over the archive, so it has to be freed here.
    if (pHandle == nullptr)
        delete pArchive;
    return pHandle;
}

uint32_t ZipGetItem(ZipHandle* pHandle, int32_t nIndex, ZipEntry* pEntry) {
    // Cleared before the handle is checked, so a failed call does not leave the previous item's
    // index, name and size behind.
    if (pEntry != nullptr) {
        pEntry->index = 0;
        pEntry->name[0] = '\0';
        pEntry->uncompressedSize = 0;
    }
    if (pHandle == nullptr || pEntry == nullptr)
        return ZIP_E_ARGUMENT;
    if (pHandle->kind != ZIP_HANDLE_READ || pHandle->archive == nullptr)
        return ZIP_E_NOT_READING;
    return pHandle->archive->GetItem(nIndex, pEntry);
}

uint32_t ZipUnzipItemToBuffer(ZipHandle* pHandle, int32_t nIndex, void* pBuffer,
                              uint32_t nBufferSize, uint32_t* pWritten) {
    // Unzip leaves the count alone on its early returns, the one for an already finished item
    // included, and relies on this zero.
    if (pWritten != nullptr)
        *pWritten = 0;
    if (pHandle == nullptr)
        return ZIP_E_ARGUMENT;
    if (pHandle->kind != ZIP_HANDLE_READ || pHandle->archive == nullptr)
        return ZIP_E_NOT_READING;
    return pHandle->archive->Unzip(nIndex, pBuffer, nBufferSize, pWritten);
}

// A handle of another kind is refused and stays allocated. After ZIP_OK the pointer must not be
// used again.
uint32_t ZipClose(ZipHandle* pHandle) {
    if (pHandle == nullptr)
        return ZIP_E_ARGUMENT;
    if (pHandle->kind != ZIP_HANDLE_READ)
        return ZIP_E_NOT_READING;
    delete pHandle->archive;  // closes the open item and the archive
    pHandle->kind = 0;
    pHandle->archive = nullptr;
    delete pHandle;
    return ZIP_OK;
}

}  // namespace nsTessaro
