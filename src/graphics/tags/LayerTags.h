#pragma once
// Binds the layer tags (lyc, lyprop, lydel, animedel, lyrename, lydrag, lyedit, lysave,
// lyevent, flip) and the seton/delon event tags to their handlers.
#include <memory>

namespace kadrell {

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
