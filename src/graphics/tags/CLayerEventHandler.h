#pragma once
// The handler a layer runs for a pointer event: a copy of the tag that installed it and its
// penetration flag, handed to the stage when the event fires.
#include "graphics/ILayer.h"
#include "script/CScriptBlock.h"

namespace kadrell {

class CKadrellStage;

class CLayerEventHandler : public ILayerEventHandler {
  public:
    CLayerEventHandler(CKadrellStage& stage, CScriptBlock block, bool penetration);

    const CScriptBlock& block() const { return m_block; }
    bool penetration() const { return m_penetration; }

    void onLayerEvent(ILayer& layer, int kind) override;

  private:
    CKadrellStage& m_stage;
    CScriptBlock m_block;
    bool m_penetration;
};

} // namespace kadrell
