#pragma once
// A movie decoder behind a movie layer: it owns the layer's picture and replaces it with the
// frame that is due whenever it is updated.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kadrell {

class CFile;
class ISurface;

class IVideoLayer {
  public:
    using FinishCallback = std::function<void()>;

    virtual ~IVideoLayer() = default;
    // Sizes `surface` to the movie and readies the first frame; true means failed.
    virtual bool open(std::shared_ptr<ISurface> surface, std::shared_ptr<CFile> file, bool loop) = 0;
    // Called every frame with the frame clock (ms): shows the frame that is due.
    virtual void update(uint32_t now) = 0;
    virtual bool isPlaying() const = 0;
    // How late (ms) the picture may run before frames are skipped to catch up; -1 never.
    virtual void setDelayMargin(int32_t milliseconds) = 0;
    // Called once, on the frame thread, when a movie that does not loop is over: its last
    // frame has been shown for its whole time (or a damaged frame ended it).
    virtual void setFinishCallback(FinishCallback callback) = 0;
    // Why the movie stopped early (a damaged file); empty when it played to its end.
    virtual std::string error() const = 0;
};

} // namespace kadrell
