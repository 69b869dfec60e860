// One ISP handle: the configured steps run on 8-bit images (Mono8, RGB8, BGR8) through the
// image-processing library, between two work buffers sized for the handle's largest image.
// Owned by the caller between ZT_ISP_CreateHandle and ZT_ISP_DestroyHandle; its lock
// serialises the images processed on it, so callers on several threads are safe.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "IspConfig.h"
#include "Modules/LoadLibrary/ISPRecords.h"

namespace isp {

class Pipeline {
  public:
    // Null when the image-processing handle or the work buffers cannot be had.
    static std::unique_ptr<Pipeline> Create(Config config, uint32_t nMaxWidth, uint32_t nMaxHeight);
    ~Pipeline();
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    uint32_t Process(ISPProcessParam* pParam);

  private:
    struct Image {
        const uint8_t* pData;
        uint32_t nWidth;
        uint32_t nHeight;
        uint32_t enPixelType;
        uint32_t nLength;
    };
    Pipeline() = default;
    uint32_t RunStep(const Step& step, const Image& stIn, uint8_t* pOut, Image* pResult);

    std::mutex m_lock;
    Config m_config;
    uint32_t m_nMaxWidth = 0;
    uint32_t m_nMaxHeight = 0;
    void* m_hPixmill = nullptr;
    std::vector<uint8_t> m_work[2];
};

// Bytes a pixel of an 8-bit type takes; 0 for a type the pipeline does not take.
uint32_t BytesPerPixel(uint32_t enPixelType);

}  // namespace isp
