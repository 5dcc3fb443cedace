#pragma once
// A slider for settings screens: a track picture with a knob picture the player drags along
// it. The knob starts where the bound value puts it; while dragged, the slide handler gets the
// value under the knob, from the minimum at the track's start to the maximum at its end.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "graphics/CDisplayObject.h"

namespace kadrell {

class CInputBase;
class CLayer;
class IGraphicsRenderer;
class ISurface;

class CUISlider : public CDisplayObject {
  public:
    // What the slider is made from; a property that was not given stays empty.
    struct Properties {
        std::optional<float> x, y;
        std::optional<int> width, height; // width makes it horizontal, height alone vertical
        std::optional<std::string> backgroundPath, controllerPath;
        std::optional<int> varMin, varMax, varNow;
        std::function<void(int value)> onSlide;
    };
    // A loaded picture and whatever keeps it in use; no surface when it cannot be loaded.
    struct Picture {
        std::shared_ptr<ISurface> surface;
        std::shared_ptr<void> use;
    };
    using PictureSource = std::function<Picture(const std::string& name)>;

    CUISlider(std::shared_ptr<IGraphicsRenderer> renderer, CInputBase* input);
    ~CUISlider() override;
    CUISlider(const CUISlider&) = delete;
    CUISlider& operator=(const CUISlider&) = delete;

    // True when it failed: a property is missing, a picture cannot be loaded, or the knob is
    // longer than the track.
    bool initialise(const Properties& properties, const PictureSource& pictures);

    bool isHorizontal() const { return m_horizontal; }
    bool isDragging() const { return m_dragging; }
    // The knob's place along the axis, in the slider's coordinates.
    float knobPosition() const;
    float trackLength() const { return m_trackLength; }

    int getDirtyFlags() const override;
    void clearHandledFlags() override;
    void processInput(const CMatrix2D& world, float alpha, int dirty) override;
    void draw(const CMatrix2D& world, float alpha, int dirty) override;

  private:
    float trackStart() const;
    void placeKnob(float position);

    std::shared_ptr<IGraphicsRenderer> m_renderer;
    CInputBase* m_input;
    bool m_horizontal = true;
    std::shared_ptr<CLayer> m_track;
    std::shared_ptr<CLayer> m_knob;
    std::shared_ptr<void> m_trackUse, m_knobUse;
    int m_minimum = 0;
    int m_range = 0;
    float m_trackLength = 0;
    std::function<void(int)> m_onSlide;
    bool m_dragging = false;
    std::optional<float> m_lastPointer;
};

} // namespace kadrell
