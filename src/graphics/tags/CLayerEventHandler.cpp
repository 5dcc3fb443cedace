/*
 * Forwards each pointer event of a layer to the stage with the stored tag copy and penetration
 * flag.
 */
#include "graphics/tags/CLayerEventHandler.h"

#include <utility>

#include "graphics/tags/CKadrellStage.h"

namespace kadrell {

CLayerEventHandler::CLayerEventHandler(CKadrellStage& stage, CScriptBlock block, bool penetration)
    : m_stage(stage), m_block(std::move(block)), m_penetration(penetration) {}

void CLayerEventHandler::onLayerEvent(ILayer&, int kind) {
    m_stage.deliver(m_block, kind, m_penetration);
}

} // namespace kadrell
