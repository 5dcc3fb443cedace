#pragma once
// An engine with the real stage, software renderer, surface cache and layer tags over a
// temporary game folder; frames are drawn into a small frame buffer that tests read back.
#include <memory>
#include <string>
#include <vector>

#include "data/file/CPackFile.h"
#include "graphics/tags/CSaveData.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CJpg.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CSurfaceManager.h"
#include "graphics/soft/CGdiRenderer.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/LayerTags.h"
#include "input/CKadrellInput.h"
#include "script/EngineFixture.h"

namespace kadrell::test {

class StageFixture : public EngineFixture {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    StageFixture() {
        EXPECT_FALSE(renderer->create(kWidth, kHeight, ISurface::kFormatBGRX));
        renderer->setInput(&engine.input());
        loaders->addLoader(std::make_shared<CPng>());
        loaders->addLoader(std::make_shared<CJpg>());
        CStage::Settings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        auto owned = std::make_unique<CKadrellStage>(engine, renderer, settings, &engine.input());
        stage = owned.get();
        engine.services().stage = std::move(owned);
        const LayerTagContext context{engine, *stage, surfaces, saveData, loaders};
        bindLayerTags(context);
        bindEventTags(context);
        bindTransitionTags(context);
        bindTweenTags(context);
        bindAnimeTag(context);
    }

    ~StageFixture() override {
        // Layers give their pictures back to the cache; let them go while it exists.
        engine.services().stage = std::make_unique<IStageService>();
    }

    // Runs one tag outside the script, as the save data does when it replays (quiet).
    void exec(const std::string& name, const CScriptBlock::Attributes& attributes, bool quiet) {
        CScriptBlock block(name);
        block.setAttributes(attributes);
        engine.execute(block, quiet);
    }
    // The tag names of the layer's save record, in order.
    std::vector<std::string> recordNames(const std::string& id) const {
        std::vector<std::string> names;
        if (const auto* list = saveData.layerRecord(id))
            for (const CScriptBlock& block : *list)
                names.push_back(block.name());
        return names;
    }

    // Runs a frame and draws it.
    void frameAndDraw() {
        frame();
        stage->stage().draw();
    }
    uint32_t pixel(int x, int y) const {
        return static_cast<uint32_t>(renderer->getPixel({x, y})) & 0xFFFFFFu;
    }
    // Writes a PNG of one colour (0xAARRGGBB) into the game folder.
    void writePicture(const std::string& name, int width, int height, uint32_t argb) {
        CSurface picture;
        ASSERT_FALSE(picture.create(width, height, ISurface::kFormatBGRA));
        picture.fill(argb);
        ASSERT_FALSE(CPng().save(picture, name));
    }

    std::shared_ptr<CGdiRenderer> renderer = std::make_shared<CGdiRenderer>();
    std::shared_ptr<CImageLoaders> loaders =
        std::make_shared<CImageLoaders>(std::make_shared<CKadrellPackFileFactory>());
    std::shared_ptr<CSurfaceManager> surfaces =
        std::make_shared<CSurfaceManager>(renderer, loaders, 64 << 20);
    CSaveData saveData;
    CKadrellStage* stage = nullptr;
};

} // namespace kadrell::test
