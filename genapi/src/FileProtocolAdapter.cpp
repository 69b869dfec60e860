// Device file access over the standard file-access features, one buffer-sized operation at a
// time.
#include "genapi/FileProtocolAdapter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "genapi/Exceptions.h"

namespace GenApi {

namespace {

// All of these must exist before attach accepts a node map.
constexpr const char* kNeeded[] = {
    "FileSelector",     "FileOperationSelector", "FileOperationExecute",
    "FileOpenMode",     "FileAccessBuffer",      "FileAccessOffset",
    "FileAccessLength", "FileOperationStatus",   "FileOperationResult",
};

template <class T>
T& Need(CNodeMap* pMap, const char* pName) {
    // The cast gives null both for a missing node and for one of another kind, so both end in the
    // same exception. The reference returned is to a node of the map and is not owned by the
    // caller.
    T* p = dynamic_cast<T*>(pMap->GetNode(pName));
    if (!p)
        throw LogicalErrorException(std::string("File access needs the feature ") + pName);
    return *p;
}

}  // namespace

// Forgets the former map first, so a failed attach leaves the adapter detached rather than tied to
// the old device. The new map is set only after every check has passed.
bool FileProtocolAdapter::attach(CNodeMap* pNodeMap) {
    m_pMap = nullptr;
    m_nBufSize = 0;
    if (!pNodeMap || !pNodeMap->IsLoaded())
        return false;
    for (const char* pName : kNeeded)
        if (!pNodeMap->GetNode(pName))
            return false;
    if (!dynamic_cast<IEnumeration*>(pNodeMap->GetNode("FileSelector")) ||
        !dynamic_cast<IEnumeration*>(pNodeMap->GetNode("FileOperationSelector")) ||
        !dynamic_cast<ICommand*>(pNodeMap->GetNode("FileOperationExecute")) ||
        !dynamic_cast<IRegister*>(pNodeMap->GetNode("FileAccessBuffer")) ||
        !dynamic_cast<IInteger*>(pNodeMap->GetNode("FileAccessOffset")) ||
        !dynamic_cast<IInteger*>(pNodeMap->GetNode("FileAccessLength")) ||
        !dynamic_cast<IInteger*>(pNodeMap->GetNode("FileOperationResult")))
        return false;
    try {
        int64_t n = Need<IRegister>(pNodeMap, "FileAccessBuffer").GetLength();
        // One operation can move no more than the smaller of the two limits. A register of 4096
        // bytes with a FileAccessLength maximum of 1024 gives pieces of 1024 bytes.
        n = std::min(n, Need<IInteger>(pNodeMap, "FileAccessLength").GetMax());
        if (n <= 0)
            return false;
        m_nBufSize = n;
    } catch (const GenericException&) {
        return false;
    }
    m_pMap = pNodeMap;
    return true;
}

// Is 0 until attach has succeeded.
int64_t FileProtocolAdapter::getBufSize() const {
    return m_nBufSize;
}

// Every public file operation starts here, because the device applies the operation to the file
// selected last. A missing, empty or unknown name gives false, which open and close pass on and
// which read and write turn into an exception; a detached adapter throws.
bool FileProtocolAdapter::Select(const char* pFileName) {
    if (!Attached())
        throw LogicalErrorException("File access adapter is not attached");
    if (!pFileName || !*pFileName)
        return false;
    auto& selector = Need<IEnumeration>(m_pMap, "FileSelector");
    if (!selector.GetEntryByName(pFileName))
        return false;
    selector.FromString(pFileName);
    return true;
}

// The operation must be selected before the command runs, and the status is read afterwards.
// Offset, length and any data have to be in place before this call.
bool FileProtocolAdapter::Execute(const char* pOperation) {
    Need<IEnumeration>(m_pMap, "FileOperationSelector").FromString(pOperation);
    Need<ICommand>(m_pMap, "FileOperationExecute").Execute();
    return Need<IValue>(m_pMap, "FileOperationStatus").ToString() == "Success";
}

bool FileProtocolAdapter::openFile(const char* pFileName, std::ios_base::openmode mode) {
    if (!Select(pFileName))
        return false;
    // Only in and out count; other bits such as binary or trunc have no effect. For example, in
    // with binary opens for "Read", and binary alone is refused.
    const bool bIn = (mode & std::ios_base::in) != 0, bOut = (mode & std::ios_base::out) != 0;
    const char* pMode = bIn && bOut ? "ReadWrite" : bOut ? "Write" : bIn ? "Read" : nullptr;
    if (!pMode)
        return false;
    auto& openMode = Need<IEnumeration>(m_pMap, "FileOpenMode");
    // A device need not offer every mode, and one it lacks gives false instead of the exception
    // FromString would throw.
    if (!openMode.GetEntryByName(pMode))
        return false;
    openMode.FromString(pMode);
    return Execute("Open");
}

bool FileProtocolAdapter::closeFile(const char* pFileName) {
    if (!Select(pFileName))
        return false;
    return Execute("Close");
}

// Returns the number of bytes read, which is less than nLength when the file ends first. A failure
// part-way throws, although pBuffer may already hold earlier pieces.
int64_t FileProtocolAdapter::read(char* pBuffer, int64_t nOffset, int64_t nLength,
                                  const char* pFileName) {
    if (!Select(pFileName))
        throw InvalidArgumentException("No device file of that name");
    if (nLength < 0 || nOffset < 0 || (nLength > 0 && !pBuffer))
        throw InvalidArgumentException("Bad device file read request");
    auto& buffer = Need<IRegister>(m_pMap, "FileAccessBuffer");
    // Sized to the whole register because Get below fetches all of it, even for a short piece.
    std::vector<uint8_t> block(static_cast<size_t>(buffer.GetLength()));
    int64_t nDone = 0;
    while (nDone < nLength) {
        // With pieces of 1024, a request for 2500 bytes asks for 1024, 1024 and 452 at offsets 0,
        // 1024 and 2048 from nOffset.
        const int64_t nAsk = std::min(nLength - nDone, m_nBufSize);
        Need<IInteger>(m_pMap, "FileAccessOffset").SetValue(nOffset + nDone);
        Need<IInteger>(m_pMap, "FileAccessLength").SetValue(nAsk);
        if (!Execute("Read"))
            throw RuntimeException(
                "Device file read failed at offset " + std::to_string(nOffset + nDone) +
                ", FileOperationResult " +
                std::to_string(Need<IInteger>(m_pMap, "FileOperationResult").GetValue()));
        const int64_t nGot = Need<IInteger>(m_pMap, "FileOperationResult").GetValue();
        // Must come before the copy: a count above nAsk would run past the end of the caller's
        // buffer.
        if (nGot < 0 || nGot > nAsk)
            throw RuntimeException("Device reported " + std::to_string(nGot) + " bytes read of " +
                                   std::to_string(nAsk));
        if (nGot == 0)
            break;  // end of the file
        buffer.Get(block.data(), static_cast<int64_t>(block.size()));
        std::memcpy(pBuffer + nDone, block.data(), static_cast<size_t>(nGot));
        nDone += nGot;
        // A short piece also means the end of the file, which saves one more operation that would
        // return 0.
        if (nGot < nAsk)
            break;
    }
    return nDone;
}

// Returns how many bytes the device accepted, so the caller has to compare the result with
// nLength. An operation that fails outright throws instead.
int64_t FileProtocolAdapter::write(const char* pBuffer, int64_t nOffset, int64_t nLength,
                                   const char* pFileName) {
    if (!Select(pFileName))
        throw InvalidArgumentException("No device file of that name");
    if (nLength < 0 || nOffset < 0 || (nLength > 0 && !pBuffer))
        throw InvalidArgumentException("Bad device file write request");
    auto& buffer = Need<IRegister>(m_pMap, "FileAccessBuffer");
    std::vector<uint8_t> block(static_cast<size_t>(buffer.GetLength()));
    int64_t nDone = 0;
    while (nDone < nLength) {
        const int64_t nPut = std::min(nLength - nDone, m_nBufSize);
        // The whole register is written each time, so bytes of the previous piece must not remain
        // behind a shorter last one.
        std::fill(block.begin(), block.end(), 0);
        std::memcpy(block.data(), pBuffer + nDone, static_cast<size_t>(nPut));
        // Data, offset and length all have to reach the device before the write is executed.
        buffer.Set(block.data(), static_cast<int64_t>(block.size()));
        Need<IInteger>(m_pMap, "FileAccessOffset").SetValue(nOffset + nDone);
        Need<IInteger>(m_pMap, "FileAccessLength").SetValue(nPut);
        const bool bOk = Execute("Write");
        // Read before the status is judged, since the failure message needs it as well.
        const int64_t nTook = Need<IInteger>(m_pMap, "FileOperationResult").GetValue();
        if (!bOk)
            throw RuntimeException("Device file write failed at offset " +
                                   std::to_string(nOffset + nDone) + ", FileOperationResult " +
                                   std::to_string(nTook));
        if (nTook <= 0 || nTook > nPut)
            break;  // the device took nothing more
        nDone += nTook;
        if (nTook < nPut)
            break;
    }
    return nDone;
}

}  // namespace GenApi
