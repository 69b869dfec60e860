// Told of the feature writes that change how long a frame takes to arrive: Width and
// ExposureTime set by name. The transport streams implement it; the node map holds a listener
// without owning it.
#pragma once

#include <cstdint>

namespace nsTessaro {

class IPayloadTimeoutListener {
  public:
    // nWidth 0: the width did not change; fExposureTime 0: the exposure did not change.
    virtual uint32_t UpdateStreamPayloadTimeout(uint32_t nWidth, float fExposureTime) = 0;

  protected:
    ~IPayloadTimeoutListener() = default;
};

}  // namespace nsTessaro
