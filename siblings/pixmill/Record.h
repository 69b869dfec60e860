// Recording: an AVI file (RIFF, one video stream, an idx1 index) of Motion-JPEG frames encoded
// with libjpeg-turbo. The header is written at the start with room for the counts, which Stop
// fills in with the index; a file is playable once Stop has run, and Stop also runs when the
// recorder is destroyed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Convert.h"

namespace pixmill {

struct RecordSetup {
    uint32_t nLibType;
    uint32_t nWidth, nHeight;
    float fFrameRate;
    uint32_t nBitRate;  // kbit/s, 128..16384: sets the JPEG quality
};

class Recorder {
  public:
    ~Recorder();
    // A recorder writing to pPath, or null with *pStatus set (ZT_E_FILE when the file cannot be
    // made, ZT_E_NOT_SUPPORTED for a type the library does not convert, ZT_E_INVALID_PARAM for
    // a size or rate out of range).
    static std::unique_ptr<Recorder> Open(const RecordSetup& s, const char* pPath,
                                          uint32_t* pStatus);
    // One frame of exactly the announced type and size.
    uint32_t Add(const Snapshot& settings, const uint8_t* pData, uint64_t nLen);
    // Writes the index and the counts and closes the file.
    uint32_t Stop();
    int Quality() const { return m_nQuality; }

  private:
    Recorder() = default;
    bool Write(const void* p, size_t n);
    bool WriteHeader();

    RecordSetup m_setup{};
    FILE* m_file = nullptr;
    void* m_tj = nullptr;
    int m_nQuality = 0;
    uint64_t m_nFrameBytes = 0;  // a raw frame's length
    uint32_t m_nFrames = 0;
    uint32_t m_nLargest = 0;
    uint64_t m_nMoviStart = 0;     // file offset of the "movi" list's type
    std::vector<uint8_t> m_index;  // idx1 entries
    std::vector<uint8_t> m_jpeg;
    bool m_bFailed = false;
};

}  // namespace pixmill
