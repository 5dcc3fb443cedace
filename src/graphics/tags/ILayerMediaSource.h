#pragma once
// Something that feeds a picture layer moving pictures (a movie layer): asked for a new frame
// before the layer is drawn, and keeps the layer counted as changed while attached.
#include "script/CScriptBlock.h"

namespace kadrell {

class ILayer;

class ILayerMediaSource {
  public:
    virtual ~ILayerMediaSource() = default;
    // Puts the newest frame into the layer's picture.
    virtual void refreshFrame(ILayer& layer) = 0;
    virtual bool isPlaying() const = 0;
    // The handler run when the media ends (an empty block removes it).
    virtual void setFinishHandler(CScriptBlock handler) = 0;
};

} // namespace kadrell
