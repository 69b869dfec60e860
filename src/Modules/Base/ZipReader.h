// Read-only access to a zip archive held in memory: open it, describe one item, inflate one
// item into a caller buffer. The archive reads the caller's bytes in place; they must stay
// valid until ZipClose. A handle is used by one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace nsTessaro {

// Result codes of the wrapper (not library statuses; callers translate them).
constexpr uint32_t ZIP_OK = 0;
constexpr uint32_t ZIP_E_NOT_ZIP = 0x200;           // the data is not a zip archive
constexpr uint32_t ZIP_E_MORE_DATA = 0x600;         // the item holds more than the buffer
constexpr uint32_t ZIP_E_BAD_HEADER = 0x700;        // the item's headers are inconsistent
constexpr uint32_t ZIP_E_EXTRA_FIELD = 0x800;       // the local extra field cannot be read
constexpr uint32_t ZIP_E_PASSWORD = 0x1000;         // the item is encrypted
constexpr uint32_t ZIP_E_ARGUMENT = 0x10000;        // null handle, index out of range
constexpr uint32_t ZIP_E_NOT_READING = 0x80000;     // not a handle opened for reading
constexpr uint32_t ZIP_E_ALREADY_OPEN = 0x1000000;  // the archive object is already open
constexpr uint32_t ZIP_E_INFLATE = 0x5000000;       // reading or inflating the item failed

// Attribute bits of ZipEntry::attributes.
constexpr uint32_t ZIP_ATTR_READONLY = 0x01;
constexpr uint32_t ZIP_ATTR_HIDDEN = 0x02;
constexpr uint32_t ZIP_ATTR_SYSTEM = 0x04;
constexpr uint32_t ZIP_ATTR_DIRECTORY = 0x10;
constexpr uint32_t ZIP_ATTR_ARCHIVE = 0x20;

// 100-ns intervals since 1601-01-01 UTC, low half first.
struct ZipFileTime {
    uint32_t nLow;
    uint32_t nHigh;
};

// Description of one item. For index -1 the index field holds the number of items.
struct ZipEntry {
    int32_t index;
    char name[260];  // cleaned of drive letters, leading separators and "..".
    uint32_t attributes;
    ZipFileTime accessTime;
    ZipFileTime creationTime;
    ZipFileTime modificationTime;
    int32_t compressedSize;    // -1 when the size does not fit
    int32_t uncompressedSize;  // -1 when the size does not fit
};
static_assert(sizeof(ZipEntry) == 300, "ZipEntry size");
static_assert(offsetof(ZipEntry, name) == 4, "ZipEntry name");
static_assert(offsetof(ZipEntry, attributes) == 264, "ZipEntry attributes");
static_assert(offsetof(ZipEntry, accessTime) == 268, "ZipEntry access time");
static_assert(offsetof(ZipEntry, creationTime) == 276, "ZipEntry creation time");
static_assert(offsetof(ZipEntry, modificationTime) == 284, "ZipEntry modification time");
static_assert(offsetof(ZipEntry, compressedSize) == 292, "ZipEntry compressed size");
static_assert(offsetof(ZipEntry, uncompressedSize) == 296, "ZipEntry uncompressed size");

class ZipArchive;

struct ZipHandle {
    uint32_t kind;  // ZIP_HANDLE_READ for a handle of ZipOpenFromMemory
    ZipArchive* archive;
};
constexpr uint32_t ZIP_HANDLE_READ = 1;

// Null when the data is not a zip archive (or nothing could be allocated).
ZipHandle* ZipOpenFromMemory(const void* pData, uint32_t nLength, const char* pPassword);
// Describes item nIndex (0-based), or with -1 reports the item count in the index field.
uint32_t ZipGetItem(ZipHandle* pHandle, int32_t nIndex, ZipEntry* pEntry);
// Inflates item nIndex into the buffer. ZIP_E_MORE_DATA means the buffer filled up before the
// item ended; a further call with the same index continues. The bytes written by this call
// are reported through pWritten when given.
uint32_t ZipUnzipItemToBuffer(ZipHandle* pHandle, int32_t nIndex, void* pBuffer,
                              uint32_t nBufferSize, uint32_t* pWritten = nullptr);
uint32_t ZipClose(ZipHandle* pHandle);

// Name cleaning used for item names (exposed for tests): drops drive prefixes, leading
// separators and everything up to a parent-directory step, in place.
void ZipCleanItemName(char* pName);
// DOS date and time (local time) to 100-ns ticks since 1601-01-01 UTC.
uint64_t ZipDosTimeToFileTime(uint32_t nDosDateTime);

}  // namespace nsTessaro
