// Ogg Theora movies and their Vorbis tracks from hostile bytes: the headers, a bounded number
// of pictures decoded (some with inter frames skipped, as a late movie does) and converted,
// and the sound track drained.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/CSurface.h"
#include "graphics/image/MemoryFile.h"
#include "media/video/COggVorbisTrack.h"
#include "media/video/CTheora.h"
#include "media/video/YCbCrPicture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        kadrell::CTheora movie;
        if (!movie.openForReading(std::make_shared<kadrell::test::MemoryFile>(data, size))) {
            kadrell::CSurface surface;
            surface.create(movie.width(), movie.height(), kadrell::ISurface::kFormatBGRA);
            for (int frame = 0; frame < 64; ++frame) {
                const auto step = movie.decodeNext(frame % 5 == 3);
                if (step == kadrell::CTheora::Step::End || step == kadrell::CTheora::Step::Error) break;
                kadrell::convertToSurface(movie.picture(), movie.picture().y.data(), surface);
            }
        }
    }
    auto track = kadrell::loadMovieSoundTrack(std::make_shared<kadrell::test::MemoryFile>(data, size));
    if (track) {
        std::vector<uint8_t> buffer(8192);
        std::size_t total = 0;
        for (int round = 0; round < 2; ++round) {
            while (total < (16u << 20)) {
                const int64_t n = track->read(buffer.data(), buffer.size());
                if (n <= 0) break;
                total += static_cast<std::size_t>(n);
            }
            track->rewind();
        }
    }
    return 0;
}
