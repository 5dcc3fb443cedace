#pragma once
// Binds the layer tags (lyc, lyprop, lydel, animedel, lyrename, lydrag, lyedit, lysave,
// lyevent, flip) and the seton/delon event tags to their handlers.
#include <memory>
#include <string_view>

namespace kadrell {

// What a layer's record holds: the layer, tween, animation, movie and pointer-event tags that
// built the layer's state. A loaded record holding anything else is not one this engine wrote.
inline constexpr std::string_view kLayerRecordTags[] = {
    "lyc",           "lyprop",       "lyedit",       "lyevent",     "lytween",
    "anime",         "video",        "setonclick",   "delonclick",  "setonrollover",
    "delonrollover", "setonrollout", "delonrollout", "setondragin", "delondragin",
    "setondrag",     "delondrag",    "setondragout", "delondragout"};
// The engine's own event handlers (keys, window buttons, mode changes, media ends) are copies
// of the seton tags that set them.
inline constexpr std::string_view kHandlerTags[] = {
    "setonpush",          "setonwindowbutton",   "setonautomodein",    "setonautomodeout",
    "setoncommandskipin", "setoncommandskipout", "setoncontrolskipin", "setoncontrolskipout",
    "setonhidein",        "setonhideout",        "setonbacklogin",     "setonbacklogout",
    "setondirchg",        "setonvideofinish",    "setonsoundfinish"};

class CKadrell;
class CImageLoaders;
class CKadrellStage;
class CSaveData;
class CSurfaceManager;

struct LayerTagContext {
    CKadrell& engine;
    CKadrellStage& stage;
    // Shared so that a layer's use of a picture can be given back after the stage is gone.
    std::shared_ptr<CSurfaceManager> surfaces;
    CSaveData& saveData;
    // Pictures read past the cache (rule pictures).
    std::shared_ptr<CImageLoaders> loaders;
};

void bindLayerTags(const LayerTagContext& context);
void bindEventTags(const LayerTagContext& context);
void bindTransitionTags(const LayerTagContext& context); // trans, takess, savess
void bindTweenTags(const LayerTagContext& context);
void bindAnimeTag(const LayerTagContext& context);

} // namespace kadrell
