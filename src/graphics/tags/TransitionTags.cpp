// The transition and screenshot tags: trans, takess, savess.
#include <algorithm>
#include <memory>
#include <string>

#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "data/tags/SaveFolderScope.h"
#include "graphics/image/CImageLoaders.h"
#include "graphics/image/CPng.h"
#include "graphics/image/CSurfaceManager.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/LayerTags.h"
#include "script/CKadrell.h"

namespace kadrell {

using namespace messages;

namespace {

constexpr const char* kRuleUnreadable =
    "エクスターナルトランジション用のルール画像が読み込めません。";
constexpr const char* kRuleNotGray =
    "エクスターナルトランジション用のルール画像のフォーマットがグレースケールではありません。";

// Far beyond any useful softness; keeps the coverage arithmetic inside int.
constexpr int kMaxVague = 65535;

class TransitionTags {
  public:
    explicit TransitionTags(const LayerTagContext& context)
        : m_engine(context.engine), m_stage(context.stage), m_surfaces(context.surfaces),
          m_loaders(context.loaders) {}

    void trans(const CScriptBlock& block);
    void takess() { m_stage.stage().takeScreenshot(); }
    void savess(const CScriptBlock& block);

  private:
    void error(const CScriptBlock& block, const char* message) {
        m_engine.logBlockError(1, block, message);
    }
    // Rule transition set-up; false (and reported) when the rule picture is unusable.
    bool loadRule(const CScriptBlock& block);
    void waitForTransition(const CScriptBlock& block);

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    std::shared_ptr<CSurfaceManager> m_surfaces;
    // Rule pictures are read past the surface cache, so they are never kept there.
    std::shared_ptr<CImageLoaders> m_loaders;
};

// ---- trans ----

void TransitionTags::trans(const CScriptBlock& block) {
    if (m_engine.isDebugSkipping()) return;
    const std::string& type = block.get("type");
    // A negative time would be read as some weeks on the unsigned clock.
    const auto time = static_cast<uint32_t>(std::max(0, readInteger(block.get("time"))));
    if (type == "0") {
        m_stage.flip();
        if (m_engine.status() == CKadrell::Frozen) return;
        m_engine.setStatus(CKadrell::Waiting);
        // Deadline 0 means none; the clock is never 0 for more than its first millisecond.
        m_engine.caret().deadline = std::max<uint32_t>(m_engine.now(), 1);
    } else if (type == "1") {
        m_stage.crossFade(time);
        waitForTransition(block);
    } else if (type == "2") {
        if (!loadRule(block)) return;
        const int vague = std::clamp(readInteger(block.get("vague")), 0, kMaxVague);
        m_stage.ruleTransition(vague, time);
        waitForTransition(block);
    }
}

bool TransitionTags::loadRule(const CScriptBlock& block) {
    std::shared_ptr<ISurface> rule = m_stage.renderer().createSurface();
    if (!rule || m_loaders->loadFile(*rule, block.get("rule"))) {
        error(block, kRuleUnreadable);
        return false;
    }
    if (!m_stage.stage().setRulePicture(std::move(rule))) {
        error(block, kRuleNotGray);
        return false;
    }
    return true;
}

void TransitionTags::waitForTransition(const CScriptBlock& block) {
    const std::string* input = block.find("input");
    bool cutShort = true;
    if (input && *input == "0") cutShort = false;
    if (input && *input == "2") cutShort = m_engine.isSkipping(); // so it ends at once
    m_engine.setStatus(cutShort ? CKadrell::TransitionWait : CKadrell::Waiting);
}

// ---- savess ----

void TransitionTags::savess(const CScriptBlock& block) {
    CStage& stage = m_stage.stage();
    const std::string* widthText = block.find("width");
    const std::string* heightText = block.find("height");
    const int width = widthText ? readInteger(*widthText) : stage.width();
    const int height = heightText ? readInteger(*heightText) : stage.height();
    if (width < 1 || height < 1) {
        error(block, kBadParameter);
        return;
    }
    if (!stage.hasScreenshot()) {
        error(block, kNoScreenshot);
        return;
    }
    const std::shared_ptr<ISurface> picture = stage.getScreenshot(width, height);
    if (!picture) {
        error(block, kBadParameter); // larger than any picture can be
        return;
    }
    const std::string& written = block.get("file");
    if (written.empty()) return;
    std::string name = written;
    const size_t base = name.find_last_of("\\/");
    if (name.find('.', base == std::string::npos ? 0 : base + 1) == std::string::npos)
        name += ".png";
    {
        CSaveFolderScope saveFolder;
        // Never into the game folder: a save folder that cannot be entered gets nothing.
        if (saveFolder.entered()) CPng().save(*picture, name);
    }
    // A picture shown from this file before must be read again; it may have been asked for
    // with or without the extension.
    m_surfaces->dropCached(written);
    if (name != written) m_surfaces->dropCached(name);
}

} // namespace

void bindTransitionTags(const LayerTagContext& context) {
    auto tags = std::make_shared<TransitionTags>(context);
    CTagRegistry& registry = context.engine.tags();
    registry.bind("trans", [tags](CScriptBlock& block, bool) { tags->trans(block); });
    registry.bind("takess", [tags](CScriptBlock&, bool) { tags->takess(); });
    registry.bind("savess", [tags](CScriptBlock& block, bool) { tags->savess(block); });
}

} // namespace kadrell
