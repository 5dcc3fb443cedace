#pragma once
// The layer tree node the engine and the layer tags use: a CLayerSet with the engine's
// additions (target alpha for fade-ins, immediate layers, tweens running on the layer, drag
// suspension, an attached media source and the surface-cache use of its picture).
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "graphics/tags/ILayerMediaSource.h"
#include "graphics/tree/CLayerSet.h"

namespace kadrell {

class CKadrell;
class CScriptBlock;

class CKadrellLayer : public CLayerSet {
  public:
    using LayerMap = std::map<std::string, std::shared_ptr<CKadrellLayer>>;

    // An empty group.
    CKadrellLayer(std::shared_ptr<IGraphicsRenderer> renderer, CKadrell* engine);
    // A picture node.
    CKadrellLayer(std::shared_ptr<IGraphicsRenderer> renderer, CKadrell* engine,
                  std::shared_ptr<ILayer> content);
    // A node around a display object without pixel content (animations).
    CKadrellLayer(std::shared_ptr<IGraphicsRenderer> renderer, CKadrell* engine,
                  std::shared_ptr<IDisplayObject> object);

    std::shared_ptr<IDisplayObject> clone(bool copyState) const override;
    void render(const CMatrix2D& parentMatrix, float parentAlpha) override;
    bool isChanged(bool back) const override;
    std::shared_ptr<IDisplayObject> getOrCreateBackPage() override;
    // On a group: every descendant picture layer, on both pages.
    void setEventEnabled(int kind, bool enabled) override;

    // Enters the layer at `path` under prefix + path and, for a group, every descendant under
    // its full dotted path; an empty path does this for every child.
    void collectLayers(std::string_view path, LayerMap& out, const std::string& prefix) const;
    void collectLayers(std::string_view path, LayerMap& out) const { collectLayers(path, out, ""); }

    std::shared_ptr<ILayerMediaSource> getMediaSource() const { return m_media; }
    void setMediaSource(std::shared_ptr<ILayerMediaSource> media) { m_media = std::move(media); }
    bool isMediaPlaying() const { return m_media && m_media->isPlaying(); }

    // The common display attributes go to the back page (the fore page when immediate).
    void applyAttributes(const CScriptBlock& tag);

    void addTween(int32_t id) { m_tweens.insert(id); }
    void stopTweens();
    void finishTweens();
    const std::set<int32_t>& tweens() const { return m_tweens; }

    // Turns dragging off where it is on (remembering where) or back on.
    void suspendDragging(bool on);

    float targetAlpha() const { return m_targetAlpha; }
    void setTargetAlpha(float alpha) { m_targetAlpha = alpha; }
    bool isImmediate() const { return m_immediate; }
    void setImmediate(bool on) { m_immediate = on; }
    CKadrell* engine() const { return m_engine; }

    // What keeps the picture counted as used in the surface cache (given back when the last
    // page goes, or earlier by an edit that makes a private copy).
    void setPictureUse(std::shared_ptr<void> use) { m_pictureUse = std::move(use); }
    void releasePictureUse() { m_pictureUse.reset(); }
    // The same for the mask picture (lyc's mask, a group's intermediate-render mask).
    void setMaskUse(std::shared_ptr<void> use) { m_maskUse = std::move(use); }
    // The shown page object (the back one is getBackPage).
    std::shared_ptr<IDisplayObject> getForePage() const { return pagePointer(forePageIndex()); }

  private:
    float m_targetAlpha = 1.0f;
    CKadrell* m_engine;
    std::shared_ptr<ILayerMediaSource> m_media;
    bool m_immediate = false;
    std::set<int32_t> m_tweens;
    bool m_dragSuspended[2] = {false, false};
    std::shared_ptr<void> m_pictureUse;
    std::shared_ptr<void> m_maskUse;
};

} // namespace kadrell
