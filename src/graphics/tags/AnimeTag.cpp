// The anime tag: mode "init" makes an animation layer with its first frame, "add" adds a
// frame at a time offset, "end" sets the loop point.
#include <memory>
#include <string>

#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "graphics/tags/CSaveData.h"
#include "graphics/CLayer.h"
#include "graphics/anime/CAnimationLayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/CSurfaceUse.h"
#include "graphics/tags/DisplayAttributes.h"
#include "graphics/tags/LayerTags.h"
#include "script/CKadrell.h"

namespace kadrell {

using namespace messages;

namespace {


// What keeps a frame's pictures counted as used in the cache while the frame exists.
struct FramePictures {
    std::shared_ptr<CSurfaceUse> picture;
    std::shared_ptr<CSurfaceUse> mask;
};

class AnimeTag {
  public:
    explicit AnimeTag(const LayerTagContext& context)
        : m_engine(context.engine), m_stage(context.stage), m_surfaces(context.surfaces),
          m_saveData(context.saveData) {}

    void run(CScriptBlock& block, bool quiet);

  private:
    void error(const CScriptBlock& block, const char* message) {
        m_engine.logBlockError(1, block, message);
    }
    // The frame the tag describes, or none after reporting why.
    std::shared_ptr<ILayer> makeFrame(const CScriptBlock& block, std::shared_ptr<void>& keep);
    // As lydel does, records included unless replaying.
    void removeLayer(const std::string& id, bool quiet);
    void record(const CScriptBlock& block, bool init, bool quiet);

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    CSaveData& m_saveData;
};

std::shared_ptr<ILayer> AnimeTag::makeFrame(const CScriptBlock& block,
                                            std::shared_ptr<void>& keep) {
    auto pictures = std::make_shared<FramePictures>();
    pictures->picture = CSurfaceUse::take(m_surfaces, block.get("file"));
    if (!pictures->picture) {
        error(block, kFileNotFoundOrUnsupported);
        return nullptr;
    }
    if (block.has("mask")) {
        pictures->mask = CSurfaceUse::take(m_surfaces, block.get("mask"));
        if (!pictures->mask) {
            error(block, kFileNotFoundOrUnsupported);
            return nullptr;
        }
    }
    std::shared_ptr<CLayer> frame = m_stage.renderer().createLayer();
    const std::shared_ptr<ISurface>& picture = pictures->picture->surface();
    frame->setSurface(picture);
    // A mask of another size is not attached, and then not kept either.
    if (pictures->mask && !frame->setMaskSurface(pictures->mask->surface())) pictures->mask.reset();
    frame->setAnchorX(static_cast<float>(picture->getWidth()) * 0.5f);
    frame->setAnchorY(static_cast<float>(picture->getHeight()) * 0.5f);
    applyDisplayAttributes(*frame, block);
    keep = std::move(pictures);
    return frame;
}

void AnimeTag::removeLayer(const std::string& id, bool quiet) {
    const CTagRegistry::Handler* lydel = m_engine.tags().find("lydel");
    if (!lydel || !*lydel) return;
    CScriptBlock del("lydel");
    del.set("id", id);
    (*lydel)(del, quiet);
}

void AnimeTag::record(const CScriptBlock& block, bool init, bool quiet) {
    if (quiet) return;
    if (init)
        m_saveData.resetLayerRecord(block);
    else
        m_saveData.appendLayerTag(block);
}

void AnimeTag::run(CScriptBlock& block, bool quiet) {
    const std::string& mode = block.get("mode");
    const std::string& id = block.get("id");
    const bool init = mode == "init";
    // While fast-forwarding to a debug target the layer only has to exist; the tags are kept
    // for the record.
    if (m_engine.isDebugSkipping()) {
        if (init) {
            removeLayer(id, quiet);
            m_stage.root().setLayer(id, m_stage.makePicture(m_stage.renderer().createLayer()));
        }
        record(block, init, quiet);
        return;
    }
    if (!init && mode != "add" && mode != "end") {
        error(block, kBadMode);
        return;
    }

    std::shared_ptr<ILayer> frame;
    std::shared_ptr<void> keep;
    if (mode != "end") {
        frame = makeFrame(block, keep);
        if (!frame) return;
    }

    if (init) {
        auto animation =
            std::make_shared<CAnimationLayer>([engine = &m_engine] { return engine->now(); });
        animation->initFrames(std::move(frame), std::move(keep));
        if (const std::string* loop = block.find("loop")) animation->setLoops(readInteger(*loop));
        removeLayer(id, quiet);
        m_stage.root().setLayer(id, m_stage.makeObject(std::move(animation)));
    } else {
        // The staged animation when there is one, else the shown one.
        std::shared_ptr<CKadrellLayer> layer = id.empty() ? nullptr : m_stage.findLayer(id);
        auto animation =
            layer ? std::dynamic_pointer_cast<CAnimationLayer>(layer->getBackPage()) : nullptr;
        if (!animation) {
            error(block, kAnimationNotFound);
            return;
        }
        animation->addFrame(readInteger(block.get("time")), std::move(frame), std::move(keep));
    }
    record(block, init, quiet);
}

} // namespace

void bindAnimeTag(const LayerTagContext& context) {
    auto tag = std::make_shared<AnimeTag>(context);
    context.engine.tags().bind("anime",
                               [tag](CScriptBlock& block, bool quiet) { tag->run(block, quiet); });
}

} // namespace kadrell
