#pragma once
// What a player can choose without a mouse: the links of the shown message layers and the
// shown layers with a click handler, in reading order (top to bottom, then left to right),
// each with its place on the screen and the caption it is read aloud by.
#include <memory>
#include <string>
#include <vector>

#include "core/TRect.h"

namespace kadrell {

class CKadrellStage;
class CMessageLayers;
class ILayer;

struct FocusTarget {
    const void* key = nullptr;       // the same for as long as the target exists
    TRect<float> bounds{};           // game pixels
    std::string captionUtf8;         // a link's text, a button's caption= (may be empty)
    std::shared_ptr<ILayer> events;  // what takes the click and the rollover
};

std::vector<FocusTarget> findFocusTargets(const CKadrellStage& stage, const CMessageLayers* messages);
// The target's own pointer event (kEventClick, kEventRollOver or kEventRollOut), as if the
// pointer had done it.
void sendPointerEvent(const FocusTarget& target, int kind);

} // namespace kadrell
