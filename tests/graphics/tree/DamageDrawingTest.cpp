// Drawing only the damage must show exactly what drawing every frame whole shows. One random
// scene is built twice, on two stages, and changed the same way frame after frame: layers move,
// fade, turn, scale, change blend mode, clip and visibility, appear and go (staged, then
// flipped), text-like glyphs fade in, a picture is edited in place, a group draws through its
// off-screen picture, transitions run. After every frame both frame buffers must be equal
// byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "graphics/CLayer.h"
#include "graphics/CSurface.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tree/CStage.h"

namespace kadrell {
namespace {

constexpr int kGameWidth = 160;
constexpr int kGameHeight = 120;

std::shared_ptr<CSurface> pattern(int w, int h, int format, uint32_t seed) {
    auto s = std::make_shared<CSurface>();
    EXPECT_FALSE(s->create(w, h, format));
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = s->getRow(y);
        for (int x = 0; x < w * s->getBytesPerPixel(); ++x) row[x] = static_cast<uint8_t>(rng());
        if (format == ISurface::kFormatBGRA)
            for (int x = 0; x < w; ++x) row[x * 4 + 3] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1)) & 0xF0;
    }
    return s;
}

// The pictures both scenes share: the renderers only read them.
struct Pictures {
    std::shared_ptr<CSurface> background = pattern(kGameWidth, kGameHeight, ISurface::kFormatBGRX, 1);
    std::shared_ptr<CSurface> sprite = pattern(24, 24, ISurface::kFormatBGRA, 2);
    std::shared_ptr<CSurface> panel = pattern(40, 16, ISurface::kFormatBGRX, 3);
    std::shared_ptr<CSurface> atlas = pattern(64, 64, ISurface::kFormatBGRA, 4); // "glyphs"
    std::shared_ptr<CSurface> mask = pattern(24, 24, ISurface::kFormatGray8, 5);
    std::shared_ptr<CSurface> rule = pattern(kGameWidth, kGameHeight, ISurface::kFormatGray8, 6);
    std::vector<std::shared_ptr<CSurface>> all() const { return {sprite, panel, atlas}; }
};

// One of the two scenes.
struct Scene {
    Scene(int frameWidth, int frameHeight, bool damage, bool powerSaving) {
        EXPECT_FALSE(renderer->create(frameWidth, frameHeight, ISurface::kFormatBGRX));
        root = std::make_shared<CLayerSet>(renderer);
        CStage::Settings settings;
        settings.width = kGameWidth;
        settings.height = kGameHeight;
        settings.damage = damage;
        settings.powerSaving = powerSaving;
        stage = std::make_unique<CStage>(renderer, root, settings, nullptr);
    }
    std::shared_ptr<CLayerSet> picture(std::shared_ptr<ISurface> surface) {
        std::shared_ptr<CLayer> layer = renderer->createLayer();
        layer->setSurface(std::move(surface));
        return std::make_shared<CLayerSet>(renderer, std::shared_ptr<ILayer>(layer));
    }
    std::shared_ptr<CLayerSet> find(const std::string& path) { return root->findLayer(path); }
    // Moves an overlay layer to another name, and so to another place in the drawing order,
    // shown at once as the engine's own collections do.
    void rename(const std::string& from, const std::string& to) {
        auto node = overlay->findLayer(from);
        if (!node || from == to) return;
        overlay->setLayer(from, nullptr);
        overlay->setLayer(to, node);
        overlay->flip();
    }

    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CLayerSet> root;
    std::unique_ptr<CStage> stage;
    std::shared_ptr<CSurface> edited; // a picture only this scene shows, edited in place
    std::shared_ptr<CLayerSet> overlay;  // drawn above the tree, changed without a flip
};

class DamageDrawing : public ::testing::TestWithParam<std::tuple<int, int, bool>> {
  protected:
    // Runs `frames` random frames on a scene drawn whole and one drawn by damage; returns how
    // many frames the damage drawing drew only in part.
    int run(uint32_t seed, int frames) {
        const auto [frameWidth, frameHeight, powerSaving] = GetParam();
        Scene whole(frameWidth, frameHeight, false, false);
        Scene damage(frameWidth, frameHeight, true, powerSaving);
        Scene* scenes[] = {&whole, &damage};
        auto both = [&](const std::function<void(Scene&)>& change) {
            for (Scene* s : scenes) change(*s);
        };
        std::mt19937 rng(seed);
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
        auto chance = [&](int percent) { return pick(100) < percent; };
        auto real = [&](float lo, float hi) {
            return lo + (hi - lo) * static_cast<float>(rng() % 10001) / 10000.0f;
        };
        std::vector<std::string> paths; // shown or staged layers, the same in both scenes

        both([&](Scene& s) {
            s.root->setLayer("0bg", s.picture(pictures.background));
            s.edited = std::make_shared<CSurface>();
            s.edited->create(30, 20, ISurface::kFormatBGRA);
            s.edited->fill(0x80FF8040u);
            auto node = s.picture(s.edited);
            node->setLeft(70);
            node->setTop(30);
            s.root->setLayer("edit", node);
            s.root->setLayer("g.a", s.picture(pictures.sprite));
            s.root->findLayer("g")->setIntermediateRender(true);
            s.root->findLayer("g")->setLeft(20);
            // A line of "glyphs": clipped views into one shared picture, each fading in.
            for (int i = 0; i < 8; ++i) {
                auto glyph = s.picture(pictures.atlas);
                glyph->setClip(TRect<float>(float(i % 4) * 16, float(i / 4) * 16, 12, 14));
                glyph->setLeft(10 + float(i) * 13);
                glyph->setTop(95);
                glyph->setAlpha(0);
                s.root->setLayer("text." + std::to_string(i), glyph);
            }
            s.overlay = std::make_shared<CLayerSet>(s.renderer);
            for (const char* name : {"a", "b", "c"}) {
                auto node = s.picture(pictures.sprite);
                node->setLeft(90 + float(name[0] - 'a') * 9);
                node->setTop(40);
                s.overlay->setLayer(name, node);
            }
            s.overlay->flip();
            s.stage->addCollection(s.overlay);
            s.stage->flip();
        });
        paths = {"edit", "g.a", "g", "text"};
        std::vector<std::string> overlayNames = {"a", "b", "c"};
        int partial = 0;
        int glyphShown = 0;

        for (int frame = 0; frame < frames; ++frame) {
            const int changes = pick(4);
            for (int k = 0; k < changes; ++k) {
                const std::string path = paths[pick(int(paths.size()))];
                const int what = pick(14);
                const float value = real(-30, 190);
                const float small = real(-3, 3);
                constexpr int kModes[] = {kLayerModeNormal, kLayerModeAdd, kLayerModeMultiply,
                                          kLayerModeScreen};
                const int mode = kModes[pick(4)];
                both([&](Scene& s) {
                    auto node = s.find(path);
                    if (!node) return;
                    switch (what) {
                    case 0: node->setLeft(node->getLeft() + small); break;
                    case 1: node->setTop(std::round(node->getTop() + small)); break;
                    case 2: node->setAlpha(std::clamp(value / 160, 0.0f, 1.0f)); break;
                    case 3: node->setRotate(value); break;
                    case 4: node->setXScale(std::clamp(value / 100, 0.2f, 1.8f)); break;
                    case 5: node->setVisible(!node->getVisible()); break;
                    case 6: node->setLayerMode(mode); break;
                    case 7: node->setAnchorX(small * 4); break;
                    case 8: node->setClip(value > 80 ? TRect<float>(2, 3, 15, 11) : TRect<float>{}); break;
                    case 9: node->setReverseY(!node->getReverseY()); break;
                    case 10: node->setLeft(value); break;
                    case 11: node->setMaskSurface(value > 80 ? pictures.mask : nullptr); break;
                    case 12: node->setTop(value * 0.6f); break;
                    default: node->setYScale(std::clamp(value / 100, 0.2f, 1.8f)); break;
                    }
                });
            }
            if (chance(15)) {
                // A new layer, staged on the back page until the next flip.
                const std::string path = (chance(30) ? "g." : "") + std::string("n") + std::to_string(frame);
                const int which = pick(3);
                const float left = real(-20, 150), top = real(-20, 110), alpha = real(0.3f, 1.0f);
                both([&](Scene& s) {
                    auto node = s.picture(pictures.all()[which]);
                    node->setLeft(left);
                    node->setTop(top);
                    node->setAlpha(alpha);
                    s.root->setLayer(path, node);
                });
                paths.push_back(path);
            }
            if (chance(8) && paths.size() > 4) {
                const size_t index = 4 + size_t(pick(int(paths.size() - 4)));
                const std::string path = paths[index];
                both([&](Scene& s) { s.root->setLayer(path, nullptr); });
                paths.erase(paths.begin() + std::ptrdiff_t(index));
            }
            if (chance(10)) both([](Scene& s) { s.stage->flip(); });
            if (chance(10)) {
                const size_t index = size_t(pick(3));
                const std::string to = std::string(1, char('a' + pick(26)));
                if (std::find(overlayNames.begin(), overlayNames.end(), to) == overlayNames.end()) {
                    both([&](Scene& s) { s.rename(overlayNames[index], to); });
                    overlayNames[index] = to;
                }
            }
            if (chance(4)) {
                // The group draws its children itself, or through its picture again.
                both([](Scene& s) {
                    auto group = s.find("g");
                    group->setIntermediateRender(!group->getIntermediateRender());
                });
            }
            if (chance(6)) {
                // The edited picture changes in place, as a pixel edit does.
                const uint32_t colour = rng();
                both([&](Scene& s) {
                    s.edited->fill(colour);
                    s.find("edit")->addDirtyFlags(kDirtyAppearance);
                });
            }
            if (glyphShown < 8 * 4 && chance(70)) {
                // Text appearing: one glyph at a time goes 0 -> 1/4 -> ... -> 1.
                const int glyph = glyphShown / 4;
                const float alpha = float(glyphShown % 4 + 1) / 4;
                both([&](Scene& s) { s.find("text." + std::to_string(glyph))->setAlpha(alpha); });
                ++glyphShown;
            }
            if (chance(3)) both([](Scene& s) { s.stage->requestRedraw(); });
            if (chance(3)) {
                // A short transition over the next frames: a cross-fade or a rule.
                const bool rule = chance(50);
                const int vague = pick(40);
                both([&](Scene& s) {
                    s.root->setLayer("0bg", s.picture(pictures.panel));
                    if (rule) {
                        s.stage->setRulePicture(pictures.rule);
                        s.stage->beginRuleTransition(vague);
                    } else {
                        s.stage->beginCrossFade();
                    }
                });
                for (int step = 0; step <= 4; ++step, ++frame) {
                    both([&](Scene& s) {
                        if (rule)
                            s.stage->setTransitionStep(-vague + (255 + 2 * vague) * step / 4);
                        else
                            s.stage->transitionLayer()->setAlpha(float(step) / 4);
                    });
                    drawAndCompare(whole, damage, frame);
                    if (HasFailure()) return partial;
                }
                both([](Scene& s) { s.stage->flip(); });
            }
            if (drawAndCompare(whole, damage, frame)) ++partial;
            if (HasFailure()) return partial;
        }
        return partial;
    }

    // True when the damage drawing drew only part of the frame.
    bool drawAndCompare(Scene& whole, Scene& damage, int frame) {
        EXPECT_TRUE(whole.stage->draw());
        const bool drawn = damage.stage->draw();
        const ISurface& a = *whole.renderer;
        const ISurface& b = *damage.renderer;
        for (int y = 0; y < a.getHeight(); ++y) {
            if (std::memcmp(a.getRow(y), b.getRow(y), size_t(a.getWidth()) * 4) == 0) continue;
            int x = 0;
            while (std::memcmp(a.getRow(y) + x * 4, b.getRow(y) + x * 4, 4) == 0) ++x;
            ADD_FAILURE() << "frame " << frame << ": pixel " << x << "," << y << " is " << std::hex
                          << b.getPixel({x, y}) << " drawn by damage, " << a.getPixel({x, y}) << " whole";
            return false;
        }
        if (!drawn) return true;
        int64_t area = 0;
        for (const auto& r : damage.stage->lastDamage()) area += int64_t(r.width()) * r.height();
        return area < int64_t(a.getWidth()) * a.getHeight();
    }

    Pictures pictures;
};

TEST_P(DamageDrawing, ShowsWhatAWholeRedrawShowsFrameAfterFrame) {
    int partial = 0;
    constexpr int kFrames = 250;
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        partial += run(seed, kFrames);
        if (HasFatalFailure() || HasFailure()) return;
    }
    // Not a vacuous comparison: most frames were drawn in part only.
    EXPECT_GT(partial, 6 * kFrames / 3);
}

// The frame the same size as the game, scaled up by one and a half, and with bands beside it;
// with and without power saving.
INSTANTIATE_TEST_SUITE_P(Frames, DamageDrawing,
                         ::testing::Values(std::make_tuple(kGameWidth, kGameHeight, false),
                                           std::make_tuple(kGameWidth * 3 / 2, kGameHeight * 3 / 2, true),
                                           std::make_tuple(kGameWidth + 40, kGameHeight, false)));

} // namespace
} // namespace kadrell
