// MD5 digest (RFC 1321), used for the ".md5" companions of cached device descriptions.
#pragma once

#include <stdint.h>

#include <string>

namespace nsTessaro {

class CMd5 {
  public:
    CMd5();
    void Update(const void* pData, uint64_t nLength);
    // Finishes the digest; the object must be reset before it is used again.
    void Final(uint8_t digest[16]);
    void Reset();

  private:
    void Transform(const uint8_t block[64]);

    uint32_t m_state[4];
    uint64_t m_nBytes;
    uint8_t m_buffer[64];
};

// 32 lowercase hex digits of the digest; null data or length 0 digest no bytes.
void Md5HexDigest(std::string& strOut, const void* pData, uint64_t nLength);

}  // namespace nsTessaro
