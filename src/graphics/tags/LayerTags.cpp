/*
 * Registers the layer script tags with the engine's tag registry and carries each one out against
 * the stage's layer tree, the shared picture cache and the save record. bindLayerTags makes one
 * LayerTags object that every bound lambda shares, so all tags reach the same engine, stage,
 * surface manager and save data. Each handler reads attributes from a script block and changes the
 * layer tree. Unless quiet is set, it then updates the save record so the layer's state can be
 * rebuilt. A reported error returns before the record is touched, and lyc, lydel and lyrename
 * share removeLayer, so a replaced or deleted subtree also leaves the record.
 */
#include "graphics/tags/LayerTags.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "graphics/tags/CSaveData.h"
#include "data/tags/SaveFolderScope.h"
#include "graphics/CLayer.h"
#include "graphics/anime/CAnimationLayer.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CSurfaceManager.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/CLayerEventHandler.h"
#include "graphics/tags/CSurfaceUse.h"
#include "graphics/tags/DisplayAttributes.h"
#include "graphics/tags/PixelEdit.h"
#include "script/CKadrell.h"

namespace kadrell {

using namespace messages;

namespace {

// Animation-layer variants of the errors that editLayer returns; single pictures get kNoSurface
// and kNotEditable instead.
constexpr const char* kFrameWithoutSurface =
    "このアニメーションレイヤーにはサーフェイスが含まれていないフレームがあります。";
constexpr const char* kFrameNotEditable =
    "このアニメーションレイヤーにはピクセル操作できないフレームがあります。";
// Returned by editLayer when the blend source's rows cannot be reached after lock.
constexpr const char* kBlendSourceLocked =
    "この画像は別のレイヤーに economize=\"1\" で読み込まれているため、使用できません。";

using SurfacePtr = std::shared_ptr<ISurface>;

// Only the exact text "0" is off, so "00" or "false" count as on.
bool flagOn(const std::string& value) {
    return value != "0";
}

// Maps an event name to its index in the order click, rollover, rollout, dragin, drag, dragout;
// "drag" gives 4. Matching is exact, and an unknown name gives -1, which lyevent treats as nothing
// to do.
int eventKind(const std::string& type) {
    static const char* const names[kLayerEventKinds] = {"click",  "rollover", "rollout",
                                                        "dragin", "drag",     "dragout"};
    for (int kind = 0; kind < kLayerEventKinds; ++kind)
        if (type == names[kind]) return kind;
    return -1;
}

// One instance serves every bound layer tag and keeps no per-call state, only its links to the
// engine, stage, cache and save data.
class LayerTags {
  public:
    explicit LayerTags(const LayerTagContext& context)
        : m_engine(context.engine), m_stage(context.stage), m_surfaces(context.surfaces),
          m_saveData(context.saveData) {}

    void lyc(const CScriptBlock& block, bool quiet);
    void lyprop(const CScriptBlock& block, bool quiet);
    void lydel(const CScriptBlock& block, bool quiet);
    void lyrename(const CScriptBlock& block, bool quiet);
    void lydrag(const CScriptBlock& block);
    void lyedit(const CScriptBlock& block, bool quiet);
    void lysave(const CScriptBlock& block);
    void lyevent(const CScriptBlock& block, bool quiet);
    void flip();

  private:
    void error(const CScriptBlock& block, const char* message) {
        m_engine.logBlockError(1, block, message);
    }
    // Null when the name gives no picture; lyc and lyprop report that as a missing or unsupported
    // file.
    std::shared_ptr<CSurfaceUse> usePicture(const std::string& name) {
        return CSurfaceUse::take(m_surfaces, name);
    }
    SurfacePtr plainPicture(const CScriptBlock& block);
    void removeLayer(const std::string& id, bool quiet);
    // Null and an error text when the layer cannot be edited.
    const char* editLayer(CKadrellLayer& layer, const CScriptBlock& block);

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    CSaveData& m_saveData;
};

// ---- lyc ----

SurfacePtr LayerTags::plainPicture(const CScriptBlock& block) {
    const std::string* width = block.find("width");
    const std::string* height = block.find("height");
    const std::string* color = block.find("color");
    // All three attributes are needed for a plain picture; lyc reports a missing one as a missing
    // file.
    if (!width || !height || !color) return nullptr;
    bool opaque = false;
    const uint32_t argb = readColorAttribute(*color, opaque);
    SurfacePtr picture = m_stage.renderer().createSurface();
    // create reports failure with a nonzero result; an opaque colour picks the format without
    // alpha.
    if (!picture || picture->create(readInteger(*width), readInteger(*height),
                                    opaque ? ISurface::kFormatBGRX : ISurface::kFormatBGRA))
        return nullptr;
    picture->lock();
    picture->fill(argb);
    picture->unlock();
    return picture;
}

void LayerTags::lyc(const CScriptBlock& block, bool quiet) {
    const std::string& id = block.get("id");
    std::shared_ptr<CLayer> content = m_stage.renderer().createLayer();
    std::shared_ptr<CSurfaceUse> pictureUse;
    std::shared_ptr<CSurfaceUse> maskUse;
    // While fast-forwarding to a debug target no picture is loaded: the layer only has to exist.
    if (!m_engine.isDebugSkipping()) {
        // Everything is loaded before the old layer goes, so a failing lyc changes nothing.
        pictureUse = usePicture(block.get("file"));
        // With no usable file, width, height and color build a plain picture, so an unreadable
        // file plus those three attributes still succeeds.
        SurfacePtr picture = pictureUse ? pictureUse->surface() : plainPicture(block);
        if (!picture) {
            error(block, kFileNotFoundOrUnsupported);
            return;
        }
        // A named mask that cannot be loaded fails the whole tag; one of the wrong size is only
        // dropped below.
        if (block.has("mask")) {
            maskUse = usePicture(block.get("mask"));
            if (!maskUse) {
                error(block, kFileNotFoundOrUnsupported);
                return;
            }
        }
        content->setSurface(picture);
        // A mask of another size is not attached, and then not kept either.
        if (maskUse && !content->setMaskSurface(maskUse->surface())) maskUse.reset();
        // The anchor sits at the picture's centre, so a 640x480 picture gets (320, 240).
        content->setAnchorX(static_cast<float>(picture->getWidth()) * 0.5f);
        content->setAnchorY(static_cast<float>(picture->getHeight()) * 0.5f);
    }
    // The old layer at id and everything below it leave the tree, and the record unless quiet,
    // before the new node is set.
    removeLayer(id, quiet);
    std::shared_ptr<CKadrellLayer> node = m_stage.makePicture(std::move(content));
    // The node holds the picture and mask uses; both are null while debug-skipping.
    node->setPictureUse(std::move(pictureUse));
    node->setMaskUse(std::move(maskUse));
    m_stage.root().setLayer(id, std::move(node));
    // Quiet calls build the layer but leave the save record as it is.
    if (!quiet) m_saveData.resetLayerRecord(block);
}

// ---- lyprop ----

void LayerTags::lyprop(const CScriptBlock& block, bool quiet) {
    const std::string& id = block.get("id");
    // "!" names the root itself.
    std::shared_ptr<CKadrellLayer> layer =
        id == "!" ? m_stage.rootPointer() : m_stage.findLayer(id);
    if (!layer) {
        error(block, kLayerNotFound);
        return;
    }
    layer->applyAttributes(block);
    // These forward to the page contents, so they only touch picture layers.
    if (const std::string* v = block.find("clickablethreshold"))
        layer->setClickableThreshold(std::clamp(readInteger(*v), 0, 255));
    if (const std::string* v = block.find("draggable")) layer->setDraggable(flagOn(*v));
    if (const std::string* v = block.find("dragarea")) {
        // Corners are inclusive: "0,0,99,49" gives a 100x50 area. Text that cannot be read is
        // ignored.
        if (const auto area = readFourNumbers(*v, true)) {
            const auto [x1, y1, x2, y2] = *area;
            layer->setDragArea(TRect<float>(x1, y1, x2 - x1 + 1, y2 - y1 + 1));
        }
    }
    // Any value but "0" turns intermediate rendering on. "1" and "2" also choose BGRA or BGRX, and
    // other values keep the current mode.
    if (const std::string* v = block.find("intermediate_render")) {
        layer->setIntermediateRender(flagOn(*v));
        if (*v == "1")
            layer->setIntermediateRenderMode(ISurface::kFormatBGRA);
        else if (*v == "2")
            layer->setIntermediateRenderMode(ISurface::kFormatBGRX);
    }
    if (const std::string* v = block.find("intermediate_render_mask")) {
        // The use is kept only when the mask attaches; a size mismatch drops it silently, while a
        // missing file is reported.
        if (std::shared_ptr<CSurfaceUse> mask = usePicture(*v)) {
            if (layer->setMaskSurface(mask->surface())) layer->setMaskUse(std::move(mask));
        } else {
            error(block, kFileNotFoundOrUnsupported);
        }
    }
    if (const std::string* v = block.find("alpha"))
        layer->setTargetAlpha(static_cast<float>(readInteger(*v)) / 255.0f);
    // Errors above do not return, so the block is recorded even when the mask could not be loaded.
    if (!quiet) m_saveData.recordLayerTag(block, {});
}

// ---- lydel, lyrename, lydrag ----

void LayerTags::removeLayer(const std::string& id, bool quiet) {
    // An empty path would name every child of the root.
    if (id.empty()) return;
    // Paths of id and every layer below it, gathered before the subtree is unset so each of their
    // records can be erased.
    CKadrellLayer::LayerMap removed;
    m_stage.root().collectLayers(id, removed);
    m_stage.root().setLayer(id, nullptr);
    if (quiet) return;
    for (const auto& [path, layer] : removed)
        m_saveData.eraseLayerRecord(path);
}

void LayerTags::lydel(const CScriptBlock& block, bool quiet) {
    removeLayer(block.get("id"), quiet);
}

void LayerTags::lyrename(const CScriptBlock& block, bool quiet) {
    const std::string& id = block.get("id");
    const std::string& to = block.get("to");
    // An empty id or target is reported like an id that names nothing.
    std::shared_ptr<CKadrellLayer> layer = id.empty() ? nullptr : m_stage.findLayer(id);
    if (!layer || to.empty()) {
        error(block, kLayerNotFound);
        return;
    }
    // Renaming to the same name moves and records nothing.
    if (to == id) return;
    CKadrellLayer::LayerMap moved;
    m_stage.root().collectLayers(id, moved);
    CKadrellLayer& root = m_stage.root();
    // Detached before the prefix check, so renaming a to a.b does not find the moving layer itself
    // at prefix a.
    root.setLayer(id, nullptr);
    // The new place must not lie below a picture, or the layer would be lost on the way.
    for (size_t dot = to.find('.'); dot != std::string::npos; dot = to.find('.', dot + 1)) {
        std::shared_ptr<CKadrellLayer> step =
            m_stage.findLayer(std::string_view(to).substr(0, dot));
        if (step && step->getKind() != CLayerSet::kGroup) {
            root.setLayer(id, layer);
            error(block, kLayerNotFound);
            return;
        }
    }
    // What the layer replaces at the new path goes as with lydel.
    removeLayer(to, quiet);
    root.setLayer(to, layer);
    // Through temporary names: a new path may be an old one (renaming a to a.a).
    const std::string parking = "\x01lyrename\x01";
    // Message layers inside the moved part keep their registry entries and tweens.
    for (const auto& [path, node] : moved)
        m_stage.tweenTargets().renameMessageLayer(path, parking + path);
    for (const auto& [path, node] : moved)
        m_stage.tweenTargets().renameMessageLayer(parking + path, to + path.substr(id.size()));
    // The message-layer registry is renamed even for quiet calls; only the save record waits for
    // non-quiet ones.
    if (quiet) return;
    for (const auto& [path, node] : moved)
        m_saveData.moveLayerRecord(path, parking + path);
    for (const auto& [path, node] : moved)
        m_saveData.moveLayerRecord(parking + path, to + path.substr(id.size()));
}

void LayerTags::lydrag(const CScriptBlock& block) {
    std::shared_ptr<CKadrellLayer> layer = m_stage.findLayer(block.get("id"));
    if (!layer) {
        error(block, kLayerNotFound);
        return;
    }
    // Records nothing and ignores quiet.
    layer->beginDrag();
}

// ---- lyedit ----

const char* LayerTags::editLayer(CKadrellLayer& layer, const CScriptBlock& block) {
    // The pages showing the edited pictures: a picture node's pages, or an animation's frames.
    std::vector<std::shared_ptr<ILayer>> frames;
    // Selects the frame-specific error texts.
    bool animation = false;
    if (layer.getKind() == CLayerSet::kPicture) {
        frames.push_back(std::dynamic_pointer_cast<ILayer>(layer.getForePage()));
    } else if (auto anime = std::dynamic_pointer_cast<CAnimationLayer>(layer.getForePage())) {
        animation = true;
        // Frames are keyed by time, and null frames are skipped.
        for (const auto& [time, frame] : anime->getFrames())
            if (frame) frames.push_back(frame);
    }
    // The front entry can be null only for a picture node whose front page is not an ILayer.
    if (frames.empty() || !frames.front()) return kNoSurface;
    for (const auto& frame : frames) {
        if (!frame->getSurface()) return animation ? kFrameWithoutSurface : kNoSurface;
        if (frame->getSurface()->getFormat() == ISurface::kFormatGray8 ||
            !rowsAccessible(*frame->getSurface()))
            return animation ? kFrameNotEditable : kNotEditable;
    }

    const std::string& mode = block.get("mode");
    std::shared_ptr<CSurfaceUse> source;
    // The blend source is checked before anything is changed, so a bad source leaves the layer as
    // it was.
    if (mode == "blend") {
        source = usePicture(block.get("file"));
        if (!source) return kFileNotFoundOrUnsupported;
        if (source->surface()->getFormat() == ISurface::kFormatGray8) return kFileNotFoundOrUnsupported;
        if (!rowsAccessible(*source->surface())) return kBlendSourceLocked;
    }

    // Give back this layer's use first: the cache then tells whether anyone else shows the
    // picture. If so the layer edits a private copy, else the picture leaves the cache; either
    // way a later lyc of the file gets the picture as it was loaded.
    layer.releasePictureUse();
    // Keyed by the old surface, so frames that share one picture are copied or uncached once and
    // edited once.
    std::map<ISurface*, SurfacePtr> edited;
    for (const auto& frame : frames) {
        const SurfacePtr old = frame->getSurface();
        if (edited.count(old.get())) continue;
        SurfacePtr target = old;
        if (m_surfaces->getUseCount(old) > 0) {
            target = copyPicture(m_stage.renderer(), *old);
            if (!target) return animation ? kFrameNotEditable : kNotEditable;
        } else {
            m_surfaces->dropCached(old);
        }
        edited[old.get()] = target;
    }

    std::vector<std::shared_ptr<ILayer>> pages = frames;
    if (!animation) {
        // A staged back page still showing the old picture takes the edit too, or the next
        // flip would bring the unedited picture back.
        if (auto back = std::dynamic_pointer_cast<ILayer>(layer.getBackPage());
            back && back != frames.front())
            pages.push_back(back);
    }
    for (const auto& page : pages) {
        // A page whose surface was not collected, such as a back page showing another picture, is
        // left alone.
        auto it = edited.find(page->getSurface().get());
        if (it == edited.end()) continue;
        // setSurface drops the mask and the renderer's converted copy; the mask stays.
        const SurfacePtr mask = page->getMaskSurface();
        page->setSurface(it->second);
        page->setMaskSurface(mask);
    }

    bool opaque = false;
    const uint32_t color = readColorAttribute(block.get("color"), opaque);
    // Each distinct picture is locked and edited once. An unknown mode leaves it unchanged and is
    // not reported.
    for (const auto& [old, picture] : edited) {
        picture->lock();
        if (mode == "blend")
            blendPicture(*picture, *source->surface(), readInteger(block.get("left")),
                         readInteger(block.get("top")));
        else
            applyPixelMode(*picture, mode, color);
    }
    layer.addDirtyFlags(kDirtyAppearance);
    return nullptr;
}

void LayerTags::lyedit(const CScriptBlock& block, bool quiet) {
    // While fast-forwarding, layers have no pictures; the edit is only kept for the record.
    if (!m_engine.isDebugSkipping()) {
        std::shared_ptr<CKadrellLayer> layer = m_stage.findLayer(block.get("id"));
        if (!layer) {
            error(block, kLayerNotFound);
            return;
        }
        if (const char* message = editLayer(*layer, block)) {
            error(block, message);
            return;
        }
    }
    // Each lyedit is appended, so the record keeps every edit in order.
    if (!quiet) m_saveData.appendLayerTag(block);
}

// ---- lysave ----

void LayerTags::lysave(const CScriptBlock& block) {
    std::shared_ptr<CKadrellLayer> layer = m_stage.findLayer(block.get("id"));
    if (!layer) {
        error(block, kLayerNotFound);
        return;
    }
    const SurfacePtr picture = layer->getSurface();
    if (!picture) {
        error(block, kNoSurface);
        return;
    }
    std::string name = block.get("file");
    // An empty name does nothing and reports nothing, but only after the layer and picture checks.
    if (name.empty()) return;
    // Only the part after the last slash or backslash is searched for a dot: "dir.v/a" gets
    // ".png", while "a.bmp" stays.
    const size_t base = name.find_last_of("\\/");
    if (name.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos)
        name += ".png";
    // Locked so the rows can be read while the PNG is written.
    picture->lock();
    CSaveFolderScope saveFolder;
    // Never into the game folder: a save folder that cannot be entered gets nothing.
    if (saveFolder.entered()) CPng().save(*picture, name);
}

// ---- lyevent ----

void LayerTags::lyevent(const CScriptBlock& block, bool quiet) {
    const std::string& id = block.get("id");
    std::shared_ptr<CKadrellLayer> layer = m_stage.findLayer(id);
    const std::string& type = block.get("type");
    const int kind = eventKind(type);
    // An unknown layer or event type is ignored without an error.
    if (!layer || kind < 0) return;
    const std::string& mode = block.get("mode");
    const bool picture = layer->getKind() == CLayerSet::kPicture;
    if (mode == "init") {
        // Only click and rollover honour penetration; rollout always gets true, and click gets it
        // only when penetration is present and not "0".
        const bool limited = kind == kEventClick || kind == kEventRollOver;
        const bool penetration =
            !limited || (block.has("penetration") && flagOn(block.get("penetration")));
        layer->setEventHandler(kind,
                               std::make_shared<CLayerEventHandler>(m_stage, block, penetration));
        // Only picture layers have the event switched on here.
        if (picture) layer->setEventEnabled(kind, true);
    } else if (mode == "reset") {
        layer->setEventHandler(kind, nullptr);
        // reset removes the handler but leaves a picture layer's event enabled.
        if (picture) layer->setEventEnabled(kind, true);
    } else if (mode == "enable" || mode == "disable") {
        layer->setEventEnabled(kind, mode == "enable");
    } else {
        // An unknown mode changes nothing and is not recorded.
        return;
    }
    if (quiet) return;
    // Matches recorded lyevent tags of the same event type for this layer.
    auto sameType = [&](const CScriptBlock& b) {
        return b.name() == "lyevent" && b.get("type") == type;
    };
    if (mode == "init" || mode == "reset") {
        m_saveData.removeLayerTags(id, sameType);
        // reset is kept too: it must also undo a handler that a recorded seton tag installs.
        m_saveData.appendLayerTag(block);
    } else if (mode == "enable") {
        // enable cancels a recorded disable instead of being recorded itself.
        m_saveData.removeLayerTags(
            id, [&](const CScriptBlock& b) { return sameType(b) && b.get("mode") == "disable"; });
    } else {
        // disable is appended so that it comes after the init it applies to.
        m_saveData.appendLayerTag(block);
    }
}

void LayerTags::flip() {
    // Skipped while fast-forwarding, like picture loading in lyc.
    if (!m_engine.isDebugSkipping()) m_stage.flip();
}

} // namespace

void bindLayerTags(const LayerTagContext& context) {
    // The avoid screen reads its picture the way layers do.
    context.stage.setPictureLoaders(context.loaders);
    // Each lambda holds this shared object. animedel runs the lydel handler, and lydrag, lysave
    // and flip ignore quiet.
    auto tags = std::make_shared<LayerTags>(context);
    CTagRegistry& registry = context.engine.tags();
    registry.bind("lyc", [tags](CScriptBlock& block, bool quiet) { tags->lyc(block, quiet); });
    registry.bind("lyprop",
                  [tags](CScriptBlock& block, bool quiet) { tags->lyprop(block, quiet); });
    auto lydel = [tags](CScriptBlock& block, bool quiet) { tags->lydel(block, quiet); };
    registry.bind("lydel", lydel);
    registry.bind("animedel", lydel);
    registry.bind("lyrename",
                  [tags](CScriptBlock& block, bool quiet) { tags->lyrename(block, quiet); });
    registry.bind("lydrag", [tags](CScriptBlock& block, bool) { tags->lydrag(block); });
    registry.bind("lyedit",
                  [tags](CScriptBlock& block, bool quiet) { tags->lyedit(block, quiet); });
    registry.bind("lysave", [tags](CScriptBlock& block, bool) { tags->lysave(block); });
    registry.bind("lyevent",
                  [tags](CScriptBlock& block, bool quiet) { tags->lyevent(block, quiet); });
    registry.bind("flip", [tags](CScriptBlock&, bool) { tags->flip(); });
}

} // namespace kadrell
