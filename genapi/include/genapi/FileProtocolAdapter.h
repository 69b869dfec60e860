// Device files through the standard file-access features of a node map: FileSelector,
// FileOperationSelector, FileOperationExecute, FileOpenMode, FileAccessBuffer,
// FileAccessOffset, FileAccessLength, FileOperationStatus, FileOperationResult.
// A transfer larger than the device's buffer runs as several operations.
#pragma once

#include <cstdint>
#include <ios>
#include <string>

#include "genapi/NodeMap.h"

namespace GenApi {

class FileProtocolAdapter {
  public:
    // False when the map lacks one of the features above (nothing is kept then).
    bool attach(CNodeMap* pNodeMap);

    // Opens a device file named by its FileSelector entry. Modes: in -> "Read", out (with or
    // without trunc) -> "Write" (the device truncates), in|out -> "ReadWrite". False when the
    // file, the mode or the device refuses (FileOperationStatus not Success).
    bool openFile(const char* pFileName, std::ios_base::openmode mode);
    bool closeFile(const char* pFileName);

    // Bytes of the file at nOffset into pBuffer / from pBuffer. Return the bytes the device
    // took or gave: a read ends early at the end of the file. A failed operation throws
    // RuntimeException carrying the offset and the FileOperationResult; a port failure is
    // thrown unchanged. Nothing beyond the returned count is written into pBuffer.
    int64_t read(char* pBuffer, int64_t nOffset, int64_t nLength, const char* pFileName);
    int64_t write(const char* pBuffer, int64_t nOffset, int64_t nLength, const char* pFileName);

    // Bytes one operation moves at most (the buffer's and FileAccessLength's limit).
    int64_t getBufSize() const;

  private:
    bool Attached() const { return m_pMap != nullptr; }
    bool Select(const char* pFileName);
    // Runs the selected operation; true when FileOperationStatus says Success.
    bool Execute(const char* pOperation);

    CNodeMap* m_pMap = nullptr;
    int64_t m_nBufSize = 0;
};

}  // namespace GenApi
