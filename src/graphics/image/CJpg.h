#pragma once
// JPEG pictures through libjpeg(-turbo); also the colour + greyscale-alpha pairs the movie
// decoder hands over from memory.
#include <cstdint>
#include <mutex>
#include <vector>

#include "graphics/image/IImageLoader.h"

namespace kadrell {

class CJpg : public IImageLoader {
  public:
    void getExtensions(std::vector<std::string>& extensions) const override;
    bool load(ISurface& surface, CFile& file) override;

    // Decodes `data` into `surface`: a colour picture gives format 1, or format 2 when a
    // greyscale alpha picture of the same size is given; a greyscale picture without alpha
    // gives format 0. True means failed.
    bool loadFromMemory(ISurface& surface, const uint8_t* data, size_t size,
                        const uint8_t* alphaData = nullptr, size_t alphaSize = 0);

  private:
    // Alpha plane kept between calls, so a movie does not allocate every frame.
    std::mutex m_alphaMutex;
    std::vector<uint8_t> m_alpha;
};

} // namespace kadrell
