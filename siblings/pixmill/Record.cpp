/*
 * Writes a Motion-JPEG AVI file frame by frame. Open checks the setup, prepares the compressor and
 * writes a header with zeros where the totals belong; each Add turns a raw frame into a Raster,
 * compresses it, appends it as a chunk and keeps its index entry in memory; Stop appends the index
 * and goes back to patch the totals. Write remembers the first failure in m_bFailed, after which
 * nothing more is written and the calls report a file error. A non-null m_file marks a recording
 * as running.
 */
#include "Record.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PixelFormat.h"
#include "Raster.h"
#include "Tessaro/ZtErrorCode.h"

namespace pixmill {

namespace {

// Frame rate as rate / scale.
constexpr uint32_t kRateScale = 10000;
// Offsets in the header written by WriteHeader.
constexpr long kRiffSize = 4;
// These offsets follow from the field order in WriteHeader: the avih data starts at byte 32 and
// its fifth field, the frame count, is at 48; the strh data starts at 108. Moving a field there
// means changing them here.
constexpr long kTotalFrames = 48;
constexpr long kSuggestedBuffer = 60;
constexpr long kStreamLength = 140;
constexpr long kStreamBuffer = 144;
constexpr uint32_t kHeaderBytes = 224;  // up to and including "movi"
constexpr uint32_t kKeyFrame = 0x10;

void Le32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void Le16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
}
void Tag(std::vector<uint8_t>& b, const char* t) {
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(t[i]));
}

// The JPEG quality a bit rate buys at this size and rate: the bits a pixel may take, mapped
// onto 30..95 (one bit a pixel and more is the top).
int QualityFor(const RecordSetup& s) {
    // At 1920x1080, 25 frames a second and 16384 kbit/s a pixel gets about 0.316 bits, so the
    // quality is 30 + 20.5, cut to 50.
    const double bitsPerPixel =
        double(s.nBitRate) * 1000.0 / (double(s.fFrameRate) * s.nWidth * s.nHeight);
    return int(std::clamp(30.0 + 65.0 * bitsPerPixel, 30.0, 95.0));
}

}  // namespace

std::unique_ptr<Recorder> Recorder::Open(const RecordSetup& s, const char* pPath,
                                         uint32_t* pStatus) {
    const Format* f = FindFormat(s.nLibType);
    if (!f) {
        *pStatus = ZT_E_NOT_SUPPORTED;
        return nullptr;
    }
    // 65500 is libjpeg's limit for a side, and it also fits the 16-bit frame fields of the stream
    // header. The rate must be at least 1/16 frame a second, and at most 400000 so that the scaled
    // rate fits 32 bits. The isfinite test is needed because a NaN would pass both comparisons.
    if (s.nWidth == 0 || s.nHeight == 0 || s.nWidth > 65500 || s.nHeight > 65500 ||
        !std::isfinite(s.fFrameRate) || s.fFrameRate * 16.0f < 1.0f ||
        double(s.fFrameRate) * kRateScale > 4.0e9 || s.nBitRate < 128 || s.nBitRate > 16384 ||
        !pPath || !*pPath) {
        *pStatus = ZT_E_INVALID_PARAM;
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it. From here a return of null
    // destroys r, and the destructor releases whatever has been opened so far.
    std::unique_ptr<Recorder> r(new Recorder);
    r->m_setup = s;
    r->m_nFrameBytes = ImageBytes(*f, s.nWidth, s.nHeight);
    r->m_nQuality = QualityFor(s);
    r->m_tj = tjInitCompress();
    if (!r->m_tj || r->m_nFrameBytes == 0) {
        *pStatus = r->m_tj ? ZT_E_INVALID_PARAM : ZT_E_NO_RESOURCE;
        return nullptr;
    }
    // Sized for the worst case at 4:4:4, which also covers the grey and 4:2:0 frames that Add
    // makes.
    r->m_jpeg.resize(tjBufSize(int(s.nWidth), int(s.nHeight), TJSAMP_444));
    r->m_file = std::fopen(pPath, "wb");
    if (!r->m_file || !r->WriteHeader()) {
        *pStatus = ZT_E_FILE;
        return nullptr;
    }
    *pStatus = ZT_OK;
    return r;
}

Recorder::~Recorder() {
    Stop();
    if (m_tj)
        tjDestroy(m_tj);
}

// An empty write does not touch the file and only reports the state so far, so an index without
// entries is no failure.
bool Recorder::Write(const void* p, size_t n) {
    if (n != 0 && !m_bFailed && std::fwrite(p, 1, n, m_file) != n)
        m_bFailed = true;
    return !m_bFailed;
}

bool Recorder::WriteHeader() {
    const RecordSetup& s = m_setup;
    // The rate is kept as a fraction: 29.97 frames a second becomes 299700 over 10000.
    const uint32_t rate = uint32_t(std::lround(double(s.fFrameRate) * kRateScale));
    std::vector<uint8_t> b;
    Tag(b, "RIFF"), Le32(b, 0), Tag(b, "AVI ");
    // List sizes count what follows the size field. The strl list is 4 + 64 + 48 = 116 bytes, and
    // this one is 4 + 64 + 124 = 192.
    Tag(b, "LIST"), Le32(b, 192), Tag(b, "hdrl");
    Tag(b, "avih"), Le32(b, 56);
    Le32(b, uint32_t(std::lround(1.0e6 / s.fFrameRate)));  // microseconds a frame
    Le32(b, 0), Le32(b, 0), Le32(b, kKeyFrame);            // rate, padding, has index
    Le32(b, 0), Le32(b, 0), Le32(b, 1), Le32(b, 0);        // frames, initial, streams, buffer
    Le32(b, s.nWidth), Le32(b, s.nHeight);
    for (int i = 0; i < 4; ++i)
        Le32(b, 0);
    Tag(b, "LIST"), Le32(b, 116), Tag(b, "strl");
    Tag(b, "strh"), Le32(b, 56), Tag(b, "vids"), Tag(b, "MJPG");
    Le32(b, 0), Le32(b, 0), Le32(b, 0);  // flags, priority and language, initial frames
    Le32(b, kRateScale), Le32(b, rate), Le32(b, 0);
    Le32(b, 0), Le32(b, 0), Le32(b, 0xFFFFFFFF), Le32(b, 0);  // length, buffer, quality, sample
    Le16(b, 0), Le16(b, 0), Le16(b, s.nWidth), Le16(b, s.nHeight);
    Tag(b, "strf"), Le32(b, 40);
    Le32(b, 40), Le32(b, s.nWidth), Le32(b, s.nHeight), Le16(b, 1), Le16(b, 24);
    Tag(b, "MJPG"), Le32(b, s.nWidth * s.nHeight * 3);
    for (int i = 0; i < 4; ++i)
        Le32(b, 0);
    Tag(b, "LIST"), Le32(b, 0), Tag(b, "movi");
    // The patch offsets hold only for a header of exactly this length, so a changed layout makes
    // Open fail.
    if (b.size() != kHeaderBytes)
        return false;
    // Index offsets count from the "movi" tag at byte 220, so the first frame, at byte 224, gets
    // offset 4.
    m_nMoviStart = kHeaderBytes - 4;
    return Write(b.data(), b.size());
}

uint32_t Recorder::Add(const Snapshot& settings, const uint8_t* pData, uint64_t nLen) {
    if (!m_file)
        return ZT_E_BAD_STATE;
    if (!pData || nLen != m_nFrameBytes)
        return ZT_E_INVALID_PARAM;
    if (m_bFailed)
        return ZT_E_FILE;
    Raster r;
    const uint32_t st = MakeRaster(
        settings, 2, {pData, nLen, m_setup.nWidth, m_setup.nHeight, m_setup.nLibType}, r);
    if (st != ZT_OK)
        return st;
    unsigned char* out = m_jpeg.data();
    // Goes in as the room in the buffer and comes back as the length of the JPEG.
    unsigned long len = m_jpeg.size();
    const int pf = r.nChannels == 1 ? TJPF_GRAY : (r.bBgr ? TJPF_BGR : TJPF_RGB);
    const int sub = r.nChannels == 1 ? TJSAMP_GRAY : TJSAMP_420;
    // TJFLAG_NOREALLOC keeps the library from replacing the buffer, which belongs to the m_jpeg
    // vector.
    if (tjCompress2(m_tj, r.pData, int(r.nWidth), int(r.nStride), int(r.nHeight), pf, &out, &len,
                    sub, m_nQuality, TJFLAG_NOREALLOC) != 0)
        return ZT_E_UNKNOWN;
    // The chunk, padded to an even length; the index points at its header from "movi".
    const long pos = std::ftell(m_file);
    std::vector<uint8_t> hdr;
    Tag(hdr, "00dc"), Le32(hdr, uint32_t(len));
    const uint8_t pad = 0;
    if (pos < 0 || !Write(hdr.data(), hdr.size()) || !Write(out, len) ||
        ((len & 1) && !Write(&pad, 1)))
        return ZT_E_FILE;
    // The entry is added only once the whole chunk is written, so index and counts describe
    // complete frames. The length leaves out the pad byte: a 1001-byte JPEG is listed as 1001 but
    // takes 8 + 1001 + 1 = 1010 bytes in the file.
    Tag(m_index, "00dc"), Le32(m_index, kKeyFrame);
    Le32(m_index, uint32_t(uint64_t(pos) - m_nMoviStart)), Le32(m_index, uint32_t(len));
    ++m_nFrames;
    m_nLargest = std::max(m_nLargest, uint32_t(len));
    return ZT_OK;
}

// Clears m_file at the end, so a second call, such as the destructor's after an explicit stop,
// returns at the first test.
uint32_t Recorder::Stop() {
    if (!m_file)
        return ZT_E_BAD_STATE;
    // Taken before the index goes out, because the "movi" list ends here and its size is worked
    // out from this position.
    const long moviEnd = std::ftell(m_file);
    std::vector<uint8_t> idx;
    Tag(idx, "idx1"), Le32(idx, uint32_t(m_index.size()));
    bool ok = moviEnd > 0 && Write(idx.data(), idx.size()) && Write(m_index.data(), m_index.size());
    const long end = std::ftell(m_file);
    auto patch = [&](long at, uint32_t v) {
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return std::fseek(m_file, at, SEEK_SET) == 0 && Write(b, 4);
    };
    // The RIFF size leaves out the first 8 bytes of the file. The buffer hints add 8 to the
    // largest frame for its chunk header. The "movi" size includes its 4-byte type, so a recording
    // without frames gets 4.
    ok = ok && end > 0 && patch(kRiffSize, uint32_t(end - 8)) && patch(kTotalFrames, m_nFrames) &&
         patch(kSuggestedBuffer, m_nLargest + 8) && patch(kStreamLength, m_nFrames) &&
         patch(kStreamBuffer, m_nLargest + 8) &&
         patch(long(kHeaderBytes) - 8, uint32_t(moviEnd - long(kHeaderBytes) + 4));
    // fclose stands first so that the file is closed even after an earlier failure; its result
    // counts because it writes out what is still buffered.
    ok = std::fclose(m_file) == 0 && ok;
    m_file = nullptr;
    return ok ? ZT_OK : ZT_E_FILE;
}

}  // namespace pixmill
