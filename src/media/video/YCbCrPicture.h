#pragma once
// A decoded movie picture in its Y, Cb, Cr planes, and its conversion to the B, G, R, A pixels
// of a surface with the full-range JFIF equations (Y unscaled) in 16.16 fixed point.
#include <cstdint>
#include <vector>

namespace kadrell {

class ISurface;

struct YCbCrPicture {
    int width = 0, height = 0;    // the visible picture
    int xShift = 1, yShift = 1;   // chroma subsampling: 1 halves that direction (4:2:0 has both)
    std::vector<uint8_t> y;       // width × height
    std::vector<uint8_t> cb, cr;  // chromaWidth() × chromaHeight()

    int chromaWidth() const { return (width + (1 << xShift) - 1) >> xShift; }
    int chromaHeight() const { return (height + (1 << yShift) - 1) >> yShift; }
};

// Writes `picture` into `surface` (already sized to it, format 1 or 2). Alpha is 255, or the
// byte of `alpha` (width × height, a mask movie's Y plane) at the same pixel.
void convertToSurface(const YCbCrPicture& picture, const uint8_t* alpha, ISurface& surface);

// One row of pixels: the converter's inner loop, apart so the benchmark can time it alone.
void convertRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, const uint8_t* alpha,
                int width, int xShift, uint8_t* bgra);

} // namespace kadrell
