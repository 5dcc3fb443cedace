// The seton/delon tags: pointer handlers of a layer, and the engine-wide handlers (keys,
// window buttons, media ends and the mode slots).
#include <memory>
#include <string>
#include <string_view>

#include "graphics/tags/CSaveData.h"
#include "graphics/ILayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/CLayerEventHandler.h"
#include "graphics/tags/LayerTags.h"
#include "script/CKadrell.h"

namespace kadrell {

namespace {

struct PointerEvent {
    std::string_view name;
    int kind;
    // Click and rollover take `penetration`; the other kinds always let the event through.
    bool choosesPenetration;
};

constexpr PointerEvent kPointerEvents[] = {
    {"click", kEventClick, true},      {"rollover", kEventRollOver, true},
    {"rollout", kEventRollOut, false}, {"dragin", kEventDragIn, false},
    {"drag", kEventDrag, false},       {"dragout", kEventDragOut, false},
};

struct SlotEvent {
    std::string_view name;
    CKadrell::EventSlot slot;
};

constexpr SlotEvent kSlotEvents[] = {
    {"automodein", CKadrell::OnAutoModeIn},
    {"automodeout", CKadrell::OnAutoModeOut},
    {"commandskipin", CKadrell::OnCommandSkipIn},
    {"commandskipout", CKadrell::OnCommandSkipOut},
    {"controlskipin", CKadrell::OnControlSkipIn},
    {"controlskipout", CKadrell::OnControlSkipOut},
    {"hidein", CKadrell::OnHideIn},
    {"hideout", CKadrell::OnHideOut},
    {"backlogin", CKadrell::OnBacklogIn},
    {"backlogout", CKadrell::OnBacklogOut},
    {"dirchg", CKadrell::OnDirChg},
};

// Present and not exactly "0".
bool attributeOn(const CScriptBlock& block, std::string_view key) {
    const std::string* value = block.find(key);
    return value && *value != "0";
}

// The copy of the tag that runs later. A label alone names a label of the file the tag is
// in, which may no longer be the current file when the handler fires or is replayed.
CScriptBlock handlerOf(CKadrell& engine, const CScriptBlock& tag) {
    CScriptBlock handler = tag;
    if (handler.has("label") && !handler.has("file"))
        handler.set("file", tag.source().empty() ? engine.caret().file : tag.source());
    return handler;
}

std::string tagName(std::string_view prefix, std::string_view event) {
    std::string name(prefix);
    name += event;
    return name;
}

// Only the newest seton/delon of a kind matters for the layer, but it must stay after any
// lyevent of that kind recorded before it, so earlier ones are dropped and it is appended.
void recordPointerTag(CSaveData& saveData, const CScriptBlock& tag, std::string_view event) {
    const std::string seton = tagName("seton", event);
    const std::string delon = tagName("delon", event);
    saveData.removeLayerTags(tag.get("id"), [&](const CScriptBlock& recorded) {
        return recorded.name() == seton || recorded.name() == delon;
    });
    saveData.appendLayerTag(tag);
}

void bindPointerEvents(CKadrell& engine, CKadrellStage& stage, CSaveData& saveData) {
    for (const PointerEvent& event : kPointerEvents) {
        engine.tags().bind(tagName("seton", event.name), [&engine, &stage, &saveData,
                                                          event](CScriptBlock& block, bool quiet) {
            const auto layer = stage.findLayer(block.get("id"));
            if (!layer) return;
            CScriptBlock handler = handlerOf(engine, block);
            const bool penetration =
                !event.choosesPenetration || attributeOn(handler, "penetration");
            layer->setEventHandler(
                event.kind, std::make_shared<CLayerEventHandler>(stage, handler, penetration));
            if (!quiet) recordPointerTag(saveData, handler, event.name);
        });
        engine.tags().bind(tagName("delon", event.name),
                           [&stage, &saveData, event](CScriptBlock& block, bool quiet) {
                               const auto layer = stage.findLayer(block.get("id"));
                               if (!layer) return;
                               layer->setEventHandler(event.kind, nullptr);
                               if (!quiet) recordPointerTag(saveData, block, event.name);
                           });
    }
}

void bindEngineEvents(CKadrell& engine, CKadrellStage& stage) {
    CTagRegistry& tags = engine.tags();

    tags.bind("setonpush", [&engine](CScriptBlock& block, bool) {
        engine.setKeyHandler(CKadrell::intAttribute(block, "key"), attributeOn(block, "keyrepeat"),
                             handlerOf(engine, block));
    });
    tags.bind("delonpush", [&engine](CScriptBlock& block, bool) {
        const int key = CKadrell::intAttribute(block, "key");
        engine.removeKeyHandler(key, false);
        engine.removeKeyHandler(key, true);
    });

    tags.bind("setonwindowbutton", [&engine](CScriptBlock& block, bool) {
        CScriptBlock handler = handlerOf(engine, block);
        if (block.has("button"))
            engine.setWindowButtonHandler(CKadrell::intAttribute(block, "button"),
                                          std::move(handler));
        else
            engine.setEventHandler(CKadrell::OnWindowButton, std::move(handler));
    });
    tags.bind("delonwindowbutton", [&engine](CScriptBlock& block, bool) {
        if (block.has("button"))
            engine.removeWindowButtonHandler(CKadrell::intAttribute(block, "button"));
        else
            engine.setEventHandler(CKadrell::OnWindowButton, CScriptBlock());
    });

    // A movie layer keeps its own finish handler; a layer without one has nothing to finish.
    tags.bind("setonvideofinish", [&engine, &stage](CScriptBlock& block, bool) {
        const auto layer = stage.findLayer(block.get("id"));
        if (const auto media = layer ? layer->getMediaSource() : nullptr)
            media->setFinishHandler(handlerOf(engine, block));
    });
    tags.bind("delonvideofinish", [&stage](CScriptBlock& block, bool) {
        const auto layer = stage.findLayer(block.get("id"));
        if (const auto media = layer ? layer->getMediaSource() : nullptr)
            media->setFinishHandler(CScriptBlock());
    });

    // With `id` the handler belongs to the sound playing on that channel; the sound tags bind
    // these again to reach it. Without sound only the default slot is kept.
    tags.bind("setonsoundfinish", [&engine](CScriptBlock& block, bool) {
        if (!block.has("id"))
            engine.setEventHandler(CKadrell::OnSoundFinish, handlerOf(engine, block));
    });
    tags.bind("delonsoundfinish", [&engine](CScriptBlock& block, bool) {
        if (!block.has("id")) engine.setEventHandler(CKadrell::OnSoundFinish, CScriptBlock());
    });

    for (const SlotEvent& event : kSlotEvents) {
        tags.bind(tagName("seton", event.name), [&engine, event](CScriptBlock& block, bool) {
            engine.setEventHandler(event.slot, handlerOf(engine, block));
        });
        tags.bind(tagName("delon", event.name), [&engine, event](CScriptBlock&, bool) {
            engine.setEventHandler(event.slot, CScriptBlock());
        });
    }
}

} // namespace

void bindEventTags(const LayerTagContext& context) {
    bindPointerEvents(context.engine, context.stage, context.saveData);
    bindEngineEvents(context.engine, context.stage);
}

} // namespace kadrell
