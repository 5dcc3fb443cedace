// The tween tags: lytween, lytweendel, tweenset and /tweenset.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "graphics/tags/CSaveData.h"
#include "graphics/CTargetTween.h"
#include "graphics/ILayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/LayerTags.h"
#include "script/CKadrell.h"
#include "tween/CTweenQueue.h"

namespace kadrell {

using namespace messages;

namespace {


bool flagOn(const std::string* value) {
    return value && *value != "0";
}

// Durations and delays below 0 would read as some seven weeks on the unsigned clock.
uint32_t readMilliseconds(const std::string& text) {
    const int32_t value = readInteger(text);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

// Any negative count means for ever; other negatives would count down without end too.
int32_t readStrokes(const std::string& text) {
    const int32_t value = readInteger(text);
    return value < 0 ? -1 : value;
}

struct Param {
    CTargetTween::Property setter;
    float divisor;
};

// The properties a tween may drive, as script values; alpha and scales are converted.
const Param* findParam(const std::string& name) {
    static const Param kLeft{&IDisplayObject::setLeft, 1.0f};
    static const Param kTop{&IDisplayObject::setTop, 1.0f};
    static const Param kAlpha{&IDisplayObject::setAlpha, 255.0f};
    static const Param kXScale{&IDisplayObject::setXScale, 100.0f};
    static const Param kYScale{&IDisplayObject::setYScale, 100.0f};
    static const Param kRotate{&IDisplayObject::setRotate, 1.0f};
    if (name == "left") return &kLeft;
    if (name == "top") return &kTop;
    if (name == "alpha") return &kAlpha;
    if (name == "xscale") return &kXScale;
    if (name == "yscale") return &kYScale;
    if (name == "rotate") return &kRotate;
    return nullptr;
}

// What an `id` names: a layer of the tree (or the root), or a message layer.
struct Target {
    std::shared_ptr<IDisplayObject> object;
    std::shared_ptr<CKadrellLayer> layer; // set for tree layers
    std::string messageLayer;             // the name, for message layers
};

class TweenTags {
  public:
    explicit TweenTags(const LayerTagContext& context)
        : m_engine(context.engine), m_stage(context.stage), m_targets(context.stage.tweenTargets()),
          m_saveData(context.saveData) {}

    void lytween(const CScriptBlock& block, bool quiet);
    void lytweendel(const CScriptBlock& block, bool quiet);
    void tweenset();
    void endTweenset();

  private:
    Target findTarget(const std::string& id) const;
    void setCompletion(TTween<float>& tween, const CScriptBlock& block, bool quiet, bool deletes);
    void record(const CScriptBlock& block, const std::string& param, int32_t repeat, int32_t yoyo,
                bool deletes);

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    CStageTweens& m_targets;
    CSaveData& m_saveData;
};

Target TweenTags::findTarget(const std::string& id) const {
    Target target;
    if (id.empty()) return target;
    if (std::shared_ptr<CKadrellLayer> layer = m_stage.findLayer(id)) {
        target.layer = std::move(layer);
    } else if (id == "!") {
        target.layer = m_stage.rootPointer();
    } else if (id.front() == '~') {
        target.messageLayer = id.substr(1);
        target.object = m_targets.findMessageLayer(target.messageLayer);
        return target;
    }
    target.object = target.layer;
    return target;
}

void TweenTags::lytween(const CScriptBlock& block, bool quiet) {
    const std::string& id = block.get("id");
    const Target target = findTarget(id);
    if (!target.object) {
        m_engine.logBlockError(1, block, kLayerNotFound);
        return;
    }
    const int ease = easingNumber(block.get("ease"));
    float from = readFloat(block.get("from"));
    float to = readFloat(block.get("to"));
    const uint32_t delay = readMilliseconds(block.get("delay"));
    const std::string* time = block.find("time");
    const uint32_t duration = readMilliseconds(time ? *time : block.get("msec"));

    const std::string& paramName = block.get("param");
    const Param* param = findParam(paramName);
    // Any other property: the tag does nothing, not even complain.
    if (!param) return;
    from /= param->divisor;
    to /= param->divisor;

    auto owned =
        std::make_unique<CTargetTween>(target.object, param->setter, from, to, duration, delay);
    TTween<float>& tween = owned->tween();
    // A tween of a set shows nothing before its turn.
    CTweenQueue* openSet = m_targets.openSet();
    if (!openSet) (target.object.get()->*param->setter)(from);
    if (ease != 0) tween.setEase(ease);
    const bool deletes = flagOn(block.find("delete"));

    // Only one of the two counts is ever set.
    int32_t repeat = 0;
    int32_t yoyo = 0;
    if (const std::string* loop = block.find("loop"))
        repeat = readStrokes(*loop);
    else if (const std::string* value = block.find("repeat"))
        repeat = readStrokes(*value);
    else if (const std::string* value = block.find("yoyo"))
        yoyo = readStrokes(*value);
    tween.setRepeat(repeat);
    tween.setYoyo(yoyo);
    if (const std::string* loopDelay = block.find("loopdelay"))
        tween.setLoopDelay(readMilliseconds(*loopDelay));

    setCompletion(tween, block, quiet, deletes);

    if (openSet) {
        openSet->push(std::move(owned));
        m_targets.setTargets().insert(id);
    } else {
        const int32_t tweenId = m_engine.tweens().registerTween(std::move(owned));
        if (target.layer)
            target.layer->addTween(tweenId);
        else
            m_targets.addMessageTween(target.messageLayer, tweenId);
    }

    if (!quiet) record(block, paramName, repeat, yoyo, deletes);
}

void TweenTags::setCompletion(TTween<float>& tween, const CScriptBlock& block, bool quiet,
                              bool deletes) {
    if (flagOn(block.find("sync"))) {
        // The script waits for this tween; a replay while loading rebuilds the scene only and
        // leaves the saved position's status alone.
        if (quiet) return;
        m_engine.setStatus(CKadrell::Waiting);
        CKadrell& engine = m_engine;
        tween.setCompletion([&engine] {
            // Only the wait this tag began ends here: a script that has moved on to another
            // wait (a handler jumped away, a second synchronised tween) is left alone, and one
            // hidden or in the backlog resumes once the player is back.
            const CKadrell::STATUS status = engine.status();
            if (status == CKadrell::Waiting) {
                engine.setStatus(CKadrell::Running);
            } else if ((status == CKadrell::Hidden || status == CKadrell::Backlog) &&
                       engine.previousStatus() == CKadrell::Waiting) {
                engine.caret().previousStatus = CKadrell::Running;
            }
        });
    } else if (deletes) {
        CKadrell& engine = m_engine;
        tween.setCompletion([&engine, block, quiet] {
            if (const CKadrell::TagHandler* lydel = engine.tags().find("lydel")) {
                CScriptBlock copy = block;
                (*lydel)(copy, quiet);
            }
        });
    } else if (block.has("file") || block.has("label") || block.has("handler")) {
        CKadrellStage& stage = m_stage;
        tween.setCompletion([&stage, block] { stage.deliverCompletion(block); });
    }
}

void TweenTags::record(const CScriptBlock& block, const std::string& param, int32_t repeat,
                       int32_t yoyo, bool deletes) {
    const std::string& id = block.get("id");
    // Endless and self-deleting tweens are replayed as they are; the others leave their end
    // value, so a loaded game shows them finished.
    if (repeat == -1 || yoyo == -1 || deletes) {
        m_saveData.appendLayerTag(block);
        return;
    }
    // lyprop cannot reach message layers: a record it could only fail on is left out.
    if (id.front() == '~') return;
    CScriptBlock lyprop = block;
    lyprop.setName("lyprop");
    lyprop.clearAttributes();
    lyprop.set("id", id);
    const bool endsAtFrom = repeat == 0 && yoyo % 2 != 0;
    lyprop.set(param, block.get(endsAtFrom ? "from" : "to"));
    m_saveData.recordLayerTag(lyprop, {});
}

void TweenTags::lytweendel(const CScriptBlock& block, bool quiet) {
    const std::string& id = block.get("id");
    const Target target = findTarget(id);
    if (target.layer) {
        target.layer->finishTweens();
    } else if (target.object) {
        // A copy: completions may start tweens on the same message layer.
        const std::set<int32_t> ids = m_targets.messageTweens(target.messageLayer);
        for (int32_t tweenId : ids)
            m_engine.tweens().finishTween(tweenId);
    }
    if (!quiet)
        m_saveData.removeLayerTags(id, [](const CScriptBlock& b) { return b.name() == "lytween"; });
}

void TweenTags::tweenset() {
    m_targets.openSetIfClosed();
}

void TweenTags::endTweenset() {
    const std::set<std::string> targets = std::exchange(m_targets.setTargets(), {});
    std::unique_ptr<CTweenQueue> set = m_targets.closeSet();
    if (!set) return;
    const int32_t id = m_engine.tweens().registerTween(std::move(set));
    for (const std::string& name : targets) {
        const Target target = findTarget(name);
        if (target.layer)
            target.layer->addTween(id);
        else if (target.object)
            m_targets.addMessageTween(target.messageLayer, id);
    }
}

} // namespace

void bindTweenTags(const LayerTagContext& context) {
    auto tags = std::make_shared<TweenTags>(context);
    CTagRegistry& registry = context.engine.tags();
    registry.bind("lytween",
                  [tags](CScriptBlock& block, bool quiet) { tags->lytween(block, quiet); });
    registry.bind("lytweendel",
                  [tags](CScriptBlock& block, bool quiet) { tags->lytweendel(block, quiet); });
    registry.bind("tweenset", [tags](CScriptBlock&, bool) { tags->tweenset(); });
    registry.bind("/tweenset", [tags](CScriptBlock&, bool) { tags->endTweenset(); });
}

} // namespace kadrell
