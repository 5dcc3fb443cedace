/*
 * Registers the message tag handlers with the engine's tag registry and creates the text service
 * shared by the handlers and the engine's waits. Each handler changes the current message layer
 * and, unless quiet, appends its block to that layer's page record, so the page can be sent to the
 * backlog, saved and replayed. When print or /ruby overflows, the handler queues "@", "rp" and the
 * unplaced text, and marks a page end as queued on the service so the click-wait glyph takes its
 * page form. An open ruby group is state on the tags object: prints inside it only build the base,
 * which /ruby lays out together with the reading.
 */
#include "text/tags/MessageTags.h"

#include <cstdlib>
#include <optional>

#include "core/Encoding.h"
#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "graphics/ILayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "script/CKadrell.h"
#include "text/tags/CTextService.h"
#include "tween/Easing.h"

namespace kadrell {

using namespace messages;

namespace {


// A message with its "%s" replaced by engine text, as UTF-8 for the block-error log.
std::string withText(const char* message, std::string_view engineTextValue) {
    // Only the first "%s" is replaced, and the engine text is converted from the engine encoding.
    // For example, "at %s" with "ab" becomes "at ab".
    std::string utf8 = message;
    const std::size_t at = utf8.find("%s");
    if (at != std::string::npos) utf8.replace(at, 2, toUtf8(engineTextValue, engineEncoding()));
    return utf8;
}

// An absent attribute is off; any value other than exactly "0" is on, including an empty one.
bool flagOn(const std::string* value) { return value && *value != "0"; }

std::set<std::string> characters(std::string_view text) {
    // Characters are cut by the engine encoding, so a multibyte character stays whole; a set drops
    // repeats.
    std::set<std::string> result;
    const TextEncoding mode = engineEncoding();
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = characterLengthAt(mode, text, pos);
        result.emplace(text.substr(pos, length));
        pos += length;
    }
    return result;
}

// The index of each name is the tween param number stored in CTweenInfo; sceTween searches exactly
// these six.
constexpr const char* kTweenParams[] = {"left", "top", "alpha", "xscale", "yscale", "rotate"};

// The easing names in their numbered order; any other name animates linearly as 31.
int easingOf(const std::string& name) {
    if (name == "none") return 0;
    const int number = easingNumber(name);
    // easingNumber gives 0 for names it does not know, which is how those fall through to 31.
    return number != 0 ? number : 31;
}

class MessageTags {
  public:
    MessageTags(CKadrell& engine, CKadrellStage& stage, CTextService& text)
        : m_engine(engine), m_stage(stage), m_text(text), m_layers(text.layers()) {}

    // The handlers share the tags object: it lives as long as the registry holds them.
    static void bind(const std::shared_ptr<MessageTags>& self);

  private:
    using Handler = void (MessageTags::*)(CScriptBlock& block, bool quiet);

    // Every handler reaches the layer through this, so each acts on the layer last selected by
    // chgmsg or /chgmsg.
    CLinkableTextLayer& layer() { return *m_layers.current().layer; }
    CMessageLayers::Records& records() {
        m_layers.current();
        return m_layers.currentRecords();
    }
    void record(const CScriptBlock& block, bool quiet) {
        // A quiet block still changes the layer but leaves the page record and the page-change
        // notice alone.
        if (quiet) return;
        records().page.push_back(block);
        m_layers.pageChanged(m_layers.currentName(), block);
    }
    bool skipping() const { return m_engine.isSkipping(); }
    // The top of the current layer's font stack; its overflow setting decides whether an overflow
    // starts a new page.
    const CFontProperty& topFont() { return records().fontStack.back(); }
    // Sets s.overflowed to 1 so scripts can see that text overflowed; nothing here sets it back.
    void overflowed() { m_engine.variables().SetInt("s.overflowed", 1); }
    void queuePageEnd() {
        // Queued in this order: the click wait runs, then the page clear, then whatever the caller
        // queues next, such as the rest of the text.
        m_engine.queueBlock(CScriptBlock("@"));
        m_engine.queueBlock(CScriptBlock("rp"));
        m_text.setPageEndQueued(true);
    }

    void print(CScriptBlock& block, bool quiet);
    void rt(CScriptBlock& block, bool quiet);
    void rp(CScriptBlock& block, bool quiet);
    void font(CScriptBlock& block, bool quiet);
    void endFont(CScriptBlock& block, bool quiet);
    void fontDefault(CScriptBlock& block, bool quiet);
    void fontInit(CScriptBlock& block, bool quiet);
    void ruby(CScriptBlock& block, bool quiet);
    void endRuby(CScriptBlock& block, bool quiet);
    void prohibit(CScriptBlock& block, bool quiet);
    void indent(CScriptBlock& block, bool quiet);
    void wordParts(CScriptBlock& block, bool quiet);
    void sceIn(CScriptBlock& block, bool quiet);
    void sceOut(CScriptBlock& block, bool quiet);
    void sceTween(CScriptBlock& block, bool quiet);
    void link(CScriptBlock& block, bool quiet);
    void endLink(CScriptBlock& block, bool quiet);
    void linkEnable(CScriptBlock& block, bool quiet);
    void linkDisable(CScriptBlock& block, bool quiet);
    void chgmsg(CScriptBlock& block, bool quiet);
    void endChgmsg(CScriptBlock& block, bool quiet);
    void glyph(CScriptBlock& block, bool quiet);
    void logChange();

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    CTextService& m_text;
    CMessageLayers& m_layers;
    // The open ruby group.
    bool m_inRuby = false;
    std::string m_rubyBase, m_rubyText;
};

void MessageTags::bind(const std::shared_ptr<MessageTags>& self) {
    const std::pair<const char*, Handler> tags[] = {
        {"print", &MessageTags::print},         {"rt", &MessageTags::rt},
        {"rp", &MessageTags::rp},               {"font", &MessageTags::font},
        {"/font", &MessageTags::endFont},       {"fontdefault", &MessageTags::fontDefault},
        {"fontinit", &MessageTags::fontInit},   {"ruby", &MessageTags::ruby},
        {"/ruby", &MessageTags::endRuby},       {"prohibit", &MessageTags::prohibit},
        {"indent", &MessageTags::indent},       {"wordparts", &MessageTags::wordParts},
        {"scein", &MessageTags::sceIn},         {"sceout", &MessageTags::sceOut},
        {"scetween", &MessageTags::sceTween},   {"link", &MessageTags::link},
        {"/link", &MessageTags::endLink},       {"linkreset", &MessageTags::linkEnable},
        {"linkenable", &MessageTags::linkEnable}, {"linkdisable", &MessageTags::linkDisable},
        {"chgmsg", &MessageTags::chgmsg},       {"/chgmsg", &MessageTags::endChgmsg},
        {"glyph", &MessageTags::glyph},
    };
    // Each lambda holds its own copy of the shared pointer, so the tags object lives while any
    // handler stays registered. linkreset and linkenable share one handler.
    for (const auto& [name, handler] : tags)
        self->m_engine.tags().bind(name, [self, handler = handler](CScriptBlock& block, bool quiet) {
            (self.get()->*handler)(block, quiet);
        });
}

// ---- text ----

void MessageTags::print(CScriptBlock& block, bool quiet) {
    const std::string data = block.get("data");
    // Inside a ruby group, text only builds the base; nothing is drawn until /ruby.
    if (m_inRuby) {
        m_rubyBase += data;
        record(block, quiet);
        return;
    }
    // When debug skipping, the text is dropped entirely and not recorded.
    if (m_engine.isDebugSkipping()) return;
    std::size_t rest = 0;
    // On failure, rest is the byte offset where placing stopped, and the log and remainder both
    // start there.
    const int result = layer().print(data, &rest);
    if (result == CTextLayer::kTooWide) {
        // Text too wide for the layer is logged and dropped, and nothing is recorded.
        m_engine.logBlockError(2, block, withText(kTooWide, std::string_view(data).substr(rest)));
        return;
    }
    if (result == CTextLayer::kNoRoom) {
        m_engine.logBlockError(2, block, withText(kOverflow, std::string_view(data).substr(rest)));
        overflowed();
        // A new page follows only when the top font's overflow setting is 0 and the block is not
        // quiet. For example, with data "ABCDE" and rest 3, "ABC" is recorded, and "@", "rp" and a
        // print of "DE" are queued.
        if (topFont().property.overflow == 0 && !quiet) {
            queuePageEnd();
            // The remainder carries the original line and source, so errors in it point at the
            // same place.
            CScriptBlock remainder("print", block.line());
            remainder.setSource(block.source());
            remainder.set("data", data.substr(rest));
            m_engine.queueBlock(std::move(remainder));
        }
        // Only the placed part is recorded, so replaying the page does not overflow again.
        CScriptBlock shown = block;
        shown.set("data", data.substr(0, rest));
        record(shown, quiet);
        return;
    }
    record(block, quiet);
}

void MessageTags::rt(CScriptBlock& block, bool quiet) {
    layer().newLine(flagOn(block.find("omitblankline")));
    record(block, quiet);
}

void MessageTags::rp(CScriptBlock& block, bool quiet) {
    // Any rp, whether queued or from the script, clears the flag, so the next glyph takes its line
    // form unless another page end follows.
    m_text.setPageEndQueued(false);
    CMessageLayers::Records& page = records();
    if (!quiet) {
        const std::string* backlog = block.find("backlog");
        // An explicit backlog attribute wins, where "0" means off and anything else means on;
        // without one, the backlog service's default decides.
        if (backlog ? *backlog != "0" : m_engine.services().backlog->writesByDefault()) {
            std::vector<std::string> fonts;
            for (const CFontProperty& f : page.pageStartFonts)
                fonts.push_back(f.toText());
            m_engine.services().backlog->addPage(m_layers.currentName(), page.page, fonts,
                                                 m_engine.variables().GetString("s.backlog.annotation"));
        }
        page.page.clear();
        m_layers.pageChanged(m_layers.currentName(), block);
        // The new page starts from the current font stack. A pending line-breaking setting becomes
        // the page-start setting, and exchange empties the pending slot so each setting carries
        // over once.
        page.pageStartFonts = page.fontStack;
        if (page.pendingProhibit) page.prohibitAtStart = std::exchange(page.pendingProhibit, std::nullopt);
        if (page.pendingIndent) page.indentAtStart = std::exchange(page.pendingIndent, std::nullopt);
    }
    // When skipping, the layer clears at once without the out tweens.
    if (skipping())
        layer().clear();
    else
        layer().clear(page.tweens["out"]);
}

// ---- fonts ----

void MessageTags::font(CScriptBlock& block, bool quiet) {
    CMessageLayers::Records& page = records();
    CFontProperty setting;
    // Starts from the layer's live property and the stack top's overflow, so only the attributes
    // in the block change.
    setting.property = layer().getProperty();
    setting.property.overflow = page.fontStack.back().property.overflow;
    setting.apply(block);
    layer().setProperty(setting.property);
    const std::string* stack = block.find("stack");
    // With stack="0" the top entry is replaced instead of pushed, so a later /font does not return
    // to the font that was replaced.
    if (!page.fontStack.empty() && stack && *stack == "0")
        page.fontStack.back() = setting;
    else
        page.fontStack.push_back(setting);
    record(block, quiet);
}

void MessageTags::endFont(CScriptBlock& block, bool quiet) {
    CMessageLayers::Records& page = records();
    // The bottom entry is the base font and is never popped; an unpaired /font is logged and not
    // recorded.
    if (page.fontStack.size() < 2) {
        m_engine.logBlockError(3, block, kNoPairFont);
        return;
    }
    page.fontStack.pop_back();
    layer().setProperty(page.fontStack.back().property);
    record(block, quiet);
}

// Only the default changes; the layer does not see it until a fontinit, and the tag is not
// recorded.
void MessageTags::fontDefault(CScriptBlock& block, bool) { m_layers.defaultProperty().apply(block); }

void MessageTags::fontInit(CScriptBlock& block, bool quiet) {
    CMessageLayers::Records& page = records();
    layer().setProperty(m_layers.defaultProperty().property);
    // The stack collapses to a single entry holding the default.
    page.fontStack.assign(1, m_layers.defaultProperty());
    record(block, quiet);
}

// ---- ruby ----

void MessageTags::ruby(CScriptBlock& block, bool quiet) {
    // A nested ruby is rejected and the open group is kept as it was.
    if (m_inRuby) {
        m_engine.logBlockError(1, block, kNestedRuby);
        return;
    }
    m_inRuby = true;
    m_rubyBase.clear();
    // The reading comes from the tag itself; the base is collected by the prints that follow.
    m_rubyText = block.get("text");
    record(block, quiet);
}

void MessageTags::endRuby(CScriptBlock& block, bool quiet) {
    if (!m_inRuby) {
        m_engine.logBlockError(1, block, kNoPairRuby);
        return;
    }
    const int result = layer().addBlock(m_rubyBase, m_rubyText);
    // A base too wide for the layer closes the group with nothing placed or recorded.
    if (result == CTextLayer::kTooWide) {
        m_engine.logBlockError(2, block, withText(kTooWide, m_rubyBase));
        m_inRuby = false;
        return;
    }
    if (result == CTextLayer::kNoRoom) {
        m_engine.logBlockError(2, block, withText(kOverflow, m_rubyBase));
        overflowed();
        if (topFont().property.overflow == 0 && !quiet) {
            // The group stays open: base and ruby go to the next page together.
            queuePageEnd();
            // The /ruby block itself is queued again, and m_inRuby and m_rubyBase are kept, so
            // after the page end the same group is placed again.
            m_engine.queueBlock(block);
            return;
        }
    }
    // An overflow that does not start a new page, because overflow is nonzero or the block is
    // quiet, closes the group like a success.
    m_inRuby = false;
    record(block, quiet);
}

// ---- line-breaking settings ----

void MessageTags::prohibit(CScriptBlock& block, bool quiet) {
    layer().setProhibit(characters(block.get("head")), characters(block.get("foot")));
    // Held as pending until the next rp, which makes it the setting in force at that page's start.
    if (!quiet) records().pendingProhibit = block;
    record(block, quiet);
}

void MessageTags::indent(CScriptBlock& block, bool quiet) {
    std::map<std::string, std::string> pairs;
    const std::string& text = block.get("pair");
    const TextEncoding mode = engineEncoding();
    // Reads the pair text two characters at a time, opener then closer; an odd trailing opener is
    // dropped. For example, "()[" gives {"(" → ")"}.
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t openLength = characterLengthAt(mode, text, pos);
        const std::string opener = text.substr(pos, openLength);
        pos += openLength;
        if (pos >= text.size()) break;
        const std::size_t closeLength = characterLengthAt(mode, text, pos);
        pairs[opener] = text.substr(pos, closeLength);
        pos += closeLength;
    }
    layer().setIndent(std::move(pairs), readInteger(block.get("range")), flagOn(block.find("nest")));
    if (!quiet) records().pendingIndent = block;
    record(block, quiet);
}

void MessageTags::wordParts(CScriptBlock& block, bool quiet) {
    layer().setWordParts(characters(block.get("parts")));
    // wordparts shares the indent slot, so a page start keeps whichever of indent or wordparts
    // came last.
    if (!quiet) records().pendingIndent = block;
    record(block, quiet);
}

// ---- animations ----

void MessageTags::sceIn(CScriptBlock& block, bool quiet) {
    CMessageLayers::Records& page = records();
    // The running display is finished first, so the show tweens start from its end state.
    layer().finishDisplay();
    layer().startDisplay(page.tweens["show"], false);
    record(block, quiet);
}

void MessageTags::sceOut(CScriptBlock& block, bool quiet) {
    CMessageLayers::Records& page = records();
    layer().finishDisplay();
    layer().startDisplay(page.tweens["hide"], false);
    record(block, quiet);
}

// Not recorded: tween lists are saved as their own fields rather than replayed from the page.
void MessageTags::sceTween(CScriptBlock& block, bool) {
    const std::string& mode = block.get("mode");
    const std::string& type = block.get("type");
    static const std::set<std::string> kOwnLists = {"in", "out", "show", "hide"};
    static const std::set<std::string> kBacklogLists = {"backlog_down_in", "backlog_down_out",
                                                        "backlog_up_in", "backlog_up_out"};
    const bool own = kOwnLists.count(type) != 0;
    // Any other type is ignored.
    if (!own && !kBacklogLists.count(type)) return;
    // The in, out, show and hide lists belong to the current layer; the backlog lists are held
    // once by the registry.
    CTextLayer::TweenList& list = own ? records().tweens[type] : m_layers.backlogTweens(type);
    if (mode == "init") {
        list.clear();
        return;
    }
    // init empties the list; any mode other than init or add does nothing.
    if (mode != "add") return;
    CTextLayer::CTweenInfo info;
    std::string param = block.get("param");
    // An "entire" prefix is stripped and flagged, so "entirealpha" becomes an entire alpha tween.
    if (param.rfind("entire", 0) == 0) {
        info.entire = true;
        param.erase(0, 6);
    }
    info.param = CTextLayer::CTweenInfo::kNone;
    for (int i = 0; i < 6; ++i)
        if (param == kTweenParams[i]) info.param = i;
    // An unknown param still adds a tween, with kNone and entire cleared.
    if (info.param == CTextLayer::CTweenInfo::kNone) info.entire = false;
    info.ease = easingOf(block.get("ease"));
    info.diff = std::strtof(block.get("diff").c_str(), nullptr);
    // Alpha is given from 0 to 255 and scale in percent; for example, diff 50 on xscale becomes
    // 0.5.
    if (info.param == CTextLayer::CTweenInfo::kAlpha) info.diff /= 255;
    if (info.param == CTextLayer::CTweenInfo::kXScale || info.param == CTextLayer::CTweenInfo::kYScale)
        info.diff /= 100;
    info.delay = readInteger(block.get("delay"));
    const std::string* time = block.find("time");
    // time takes precedence over msec.
    info.time = readInteger(time ? *time : block.get("msec"));
    info.randomdelay = flagOn(block.find("randomdelay"));
    // Every type except the four in or show types animates outward.
    info.out = !(type == "in" || type == "show" || type == "backlog_down_in" || type == "backlog_up_in");
    list.push_back(info);
}

// ---- links ----

void MessageTags::link(CScriptBlock& block, bool quiet) {
    // The record keeps the file the link was written in: a load replays it from wherever the
    // game was saved, a macro's file perhaps, where the link's label is not.
    CScriptBlock handler = block;
    // An explicit file attribute is kept; otherwise the block's source is used, or the caret's
    // file when the source is empty.
    if (!handler.has("file")) handler.set("file", block.source().empty() ? m_engine.caret().file : block.source());
    CKadrellStage* stage = &m_stage;
    // The action holds its own copy of the handler block and delivers it to the stage as a click.
    auto action = [stage, handler] { stage->deliver(handler, kEventClick, false); };
    const std::string& type = block.get("type");
    // An empty or "0" type gives a plain link and "1" a coloured one; any other type begins no
    // link and records nothing.
    if (type.empty() || type == "0") {
        layer().beginLink(action);
    } else if (type == "1") {
        auto hex = [&block](const char* name) {
            // Colours are read as hex; text that does not parse gives 0.
            return static_cast<uint32_t>(std::strtoul(block.get(name).c_str(), nullptr, 16));
        };
        layer().beginColouredLink(action, {hex("color"), hex("shadowcolor"), hex("outlinecolor")});
    } else {
        return;
    }
    // The handler copy is recorded, so the saved page keeps the resolved file.
    record(handler, quiet);
}

void MessageTags::endLink(CScriptBlock& block, bool quiet) {
    layer().endLink();
    record(block, quiet);
}

// Neither enable nor disable is recorded on the page.
void MessageTags::linkEnable(CScriptBlock&, bool) { layer().enableLinks(); }

void MessageTags::linkDisable(CScriptBlock&, bool) { layer().disableLinks(); }

// ---- message layers ----

void MessageTags::logChange() {
    m_engine.log(3, engineText(withText(kLayerChanged, m_layers.currentName())));
}

void MessageTags::chgmsg(CScriptBlock& block, bool) {
    const std::string* stack = block.find("stack");
    // The current name is pushed for /chgmsg to return to, unless stack="0" or no layer is current
    // yet.
    if ((!stack || *stack != "0") && m_layers.hasCurrent())
        m_layers.nameStack().push_back(m_layers.currentName());
    const std::string* id = block.find("id");
    // Without an id, a fresh random number names the layer.
    const std::string name = id ? *id : std::to_string(m_engine.random().draw());
    std::optional<bool> layered;
    // An absent layered attribute passes nullopt, leaving the registry's choice as it is.
    if (const std::string* value = block.find("layered")) layered = *value != "0";
    m_layers.select(name, layered);
    logChange();
}

void MessageTags::endChgmsg(CScriptBlock& block, bool) {
    std::vector<std::string>& names = m_layers.nameStack();
    // An unpaired /chgmsg is logged with the current name and leaves the selection unchanged.
    if (names.empty()) {
        m_engine.logBlockError(3, block, withText(kNoPairChgmsg, m_layers.currentName()));
        return;
    }
    const std::string name = names.back();
    names.pop_back();
    m_layers.select(name, std::nullopt);
    logChange();
}

void MessageTags::glyph(CScriptBlock& block, bool) {
    CGlyphInfo& glyph = records().glyph;
    const std::string* line = block.find("layer");
    // The layer attribute turns the line glyph on; without it the line glyph is off and its name
    // is cleared.
    glyph.lineEnabled = line != nullptr;
    glyph.lineLayer = line ? *line : std::string();
    glyph.lineX = readInteger(block.get("left"));
    glyph.lineY = readInteger(block.get("top"));
    if (const std::string* page = block.find("rplayer")) {
        glyph.pageEnabled = true;
        glyph.pageLayer = *page;
        glyph.pageX = readInteger(block.get("rpleft"));
        glyph.pageY = readInteger(block.get("rptop"));
    } else {
        // Without rplayer, the page glyph copies the line glyph exactly, including being off.
        glyph.pageEnabled = glyph.lineEnabled;
        glyph.pageLayer = glyph.lineLayer;
        glyph.pageX = glyph.lineX;
        glyph.pageY = glyph.lineY;
    }
    // homing changes only when the attribute is given, so it keeps its previous value otherwise.
    if (const std::string* homing = block.find("homing")) glyph.homing = *homing != "0";
}

} // namespace

CMessageLayers& bindMessageTags(CKadrell& engine, CKadrellStage& stage,
                                std::shared_ptr<CFontResources> resources) {
    auto service = std::make_unique<CTextService>(engine, stage, std::move(resources));
    // The service object stays where make_unique placed it, so this reference stays valid after
    // ownership moves to the engine.
    CTextService& text = *service;
    engine.services().text = std::move(service);
    // Handlers live in the engine's tag registry; the tags object lives as long as they do.
    MessageTags::bind(std::make_shared<MessageTags>(engine, stage, text));
    CMessageLayers& layers = text.layers();
    // Lets tween targets find a message layer by name, giving null for an unknown name; the
    // service destructor removes this hook.
    stage.tweenTargets().setMessageLookup([&layers](std::string_view name) -> std::shared_ptr<IDisplayObject> {
        CMessageLayers::Entry* entry = layers.find(std::string(name));
        return entry ? entry->layer : nullptr;
    });
    stage.tweenTargets().setMessageRename(
        [&layers](const std::string& from, const std::string& to) { layers.rename(from, to); });
    return layers;
}

} // namespace kadrell
