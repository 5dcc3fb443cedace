/*
 * Connects the engine's backlog to the message layers and the stage. Finished pages go through
 * addPage into a CBackLog, which builds its column layers from the configured message layer's
 * fonts. The engine's backlog mode then calls open, step and close, which show pages in a message
 * layer that stays visible while the others are hidden. The backlog and backloglayer tags change
 * the settings, read page data into script variables, and can place the backlog itself into the
 * layer tree under a path. Replacing or destroying the service takes that tree node back out.
 */
#include "text/tags/CBacklogService.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "core/IntegerReading.h"
#include "graphics/tags/CKadrellLayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "script/CKadrell.h"
#include "text/tags/CMessageLayers.h"

namespace kadrell {

namespace {

// Attribute switches: on unless exactly "0".
bool switchOn(const std::string& value) { return value != "0"; }

// Empty pieces are dropped, so "a,,b," gives {"a", "b"}.
std::vector<std::string> splitNames(const std::string& text) {
    std::vector<std::string> names;
    std::stringstream in(text);
    for (std::string name; std::getline(in, name, ',');)
        if (!name.empty()) names.push_back(name);
    return names;
}

// Whole numbers as numbers, anything else as its decimal text.
void setNumber(CKadrellVariables& variables, const std::string& name, float value) {
    if (name.empty()) return;
    // The 2e9 bound keeps the cast inside int32_t range, which ends just above 2.147e9. For
    // example, 3.0f is stored as the integer 3, while 2.5f is stored as the text "2.5".
    if (std::nearbyint(value) == value && std::fabs(value) < 2e9f) {
        variables.SetInt(name, static_cast<int32_t>(value));
        return;
    }
    // Non-whole or out-of-range values are written with up to nine significant digits.
    std::ostringstream text;
    text.precision(9);
    text << value;
    variables.SetString(name, text.str());
}

} // namespace

// makeBacklog runs in the initializer list and reads m_engine and m_stage, so those members must
// stay declared before m_backlog.
CBacklogService::CBacklogService(CKadrell& engine, CKadrellStage& stage, CMessageLayers& layers)
    : m_engine(engine), m_stage(stage), m_layers(layers), m_backlog(makeBacklog()) {}

// The column is taken out of the tree first, then every message layer gets its own visibility
// back.
CBacklogService::~CBacklogService() {
    unbind();
    m_layers.setKeptVisible({});
}

std::shared_ptr<CBackLog> CBacklogService::makeBacklog() {
    CKadrell* engine = &m_engine;
    // The copy is renamed and executed so the stored voice block itself is left unchanged.
    auto playVoice = [engine](const CScriptBlock& voice) {
        // Played again as the sound effect it was; the page record is not touched.
        CScriptBlock play = voice;
        play.setName("seplay");
        engine->execute(play, false);
    };
    CKadrellStage* stage = &m_stage;
    // This maps the stage's four corner pixels through the screen matrix, clockwise from the top
    // left. For a 1280×720 stage the corners are (0,0), (1279,0), (1279,719) and (0,719) before
    // mapping.
    auto frameArea = [stage] {
        const CStage& s = stage->stage();
        const CMatrix2D& m = s.screenMatrix();
        const auto w = static_cast<float>(s.width()), h = static_cast<float>(s.height());
        return CBackLog::Quad{m.apply(0, 0), m.apply(w - 1, 0), m.apply(w - 1, h - 1), m.apply(0, h - 1)};
    };
    // The column factory captures this, so each new column is built from the settings current at
    // that call.
    return std::make_shared<CBackLog>([this] { return newColumnLayer(); }, playVoice, frameArea);
}

// Closing first clears the kept-visible layer, and unbind removes the old backlog's node from the
// tree. Settings survive here; only reset clears them.
CBackLog& CBacklogService::replaceBacklog() {
    close();
    unbind();
    m_backlog = makeBacklog();
    return *m_backlog;
}

void CBacklogService::reset() {
    replaceBacklog();
    m_settings = {};
}

// ---- the message layers ----

std::shared_ptr<CLinkableTextLayer> CBacklogService::ensureLayer(const std::string& name) {
    // An existing entry is returned as it stands. With no current layer, select makes the new one
    // current, and that is left as it is.
    if (CMessageLayers::Entry* entry = m_layers.find(name)) return entry->layer;
    if (!m_layers.hasCurrent()) return m_layers.select(name, false).layer;
    // select always makes its layer current, so the previous current layer is selected again with
    // nullopt to keep its layering unchanged.
    const std::string current = m_layers.currentName();
    std::shared_ptr<CLinkableTextLayer> made = m_layers.select(name, false).layer;
    m_layers.select(current, std::nullopt);
    return made;
}

std::shared_ptr<CLinkableTextLayer> CBacklogService::pageModeLayer() {
    // m_shownIn is remembered so open can keep exactly this layer visible.
    auto paired = m_settings.paired.find(m_layers.currentName());
    m_shownIn = paired != m_settings.paired.end() ? paired->second : m_settings.messageLayer;
    return ensureLayer(m_shownIn);
}

// Columns share the template layer's font renderer and copy its encoding and properties. The
// template is made on demand, so a missing entry gives nullptr.
std::shared_ptr<CLinkableTextLayer> CBacklogService::newColumnLayer() {
    const std::string& name = m_settings.messageLayer;
    ensureLayer(name);
    CMessageLayers::Entry* templateEntry = m_layers.find(name);
    if (!templateEntry) return nullptr;
    CKadrell* engine = &m_engine;
    auto layer = std::make_shared<CLinkableTextLayer>(templateEntry->fonts, m_stage.rendererPointer(),
                                                      &m_engine.tweens(),
                                                      [engine] { return engine->random().draw(); });
    layer->setEncoding(templateEntry->layer->getEncoding());
    layer->setProperty(templateEntry->layer->getProperty());
    return layer;
}

// ---- the engine's backlog mode ----

bool CBacklogService::open() {
    // With no pages, nothing opens and visibility is untouched.
    if (m_backlog->pageCount() == 0) return false;
    // Tweens are copied before opening, so page mode uses the latest lists scetween filled.
    syncTweens();
    // A true result from openPageMode makes open report false, and the message layers keep their
    // visibility.
    if (m_backlog->openPageMode(pageModeLayer())) return false;
    m_layers.setKeptVisible(m_shownIn);
    return true;
}

void CBacklogService::close() {
    m_backlog->close();
    m_layers.setKeptVisible({});
}

// Stepping back passes (true, false) and stepping forward passes (false, true).
bool CBacklogService::step(bool back) { return m_backlog->stepPage(back, !back); }

void CBacklogService::addPage(const std::string& layer, const std::vector<CScriptBlock>& blocks,
                              const std::vector<std::string>&, const std::string& annotation) {
    // The stored forms of the fonts, not their text: the page comes back exactly.
    CMessageLayers::Entry* entry = m_layers.find(layer);
    // Pages start from the fonts recorded at the page's start. If either the layer or its records
    // are missing, nothing is written.
    const CMessageLayers::Records* records = m_layers.findRecords(layer);
    if (!entry || !records) return;
    m_backlog->writePage(blocks, records->pageStartFonts, m_settings.includeFonts, annotation,
                         *entry->layer);
}

// ---- tags ----

void CBacklogService::bindTags() {
    CTagRegistry& tags = m_engine.tags();
    tags.bind("backlog", [this](CScriptBlock& block, bool) { backlogTag(block); });
    tags.bind("backloglayer", [this](CScriptBlock& block, bool) { backlogLayerTag(block); });
    tags.bind("writebacklog", [this](CScriptBlock& block, bool) {
        const std::string* mode = block.find("mode");
        // A writebacklog tag without mode turns default writing off, since a missing value counts
        // as off here.
        m_settings.writeByDefault = mode && switchOn(*mode);
    });
}

void CBacklogService::syncTweens() {
    for (int list = 0; list < CBackLog::kTweenListCount; ++list) {
        auto which = static_cast<CBackLog::TweenList>(list);
        // Each list is copied by its name from the message layers, replacing what the backlog
        // held.
        m_backlog->tweens(which) = m_layers.backlogTweens(CBackLog::kTweenListNames[list]);
    }
}

void CBacklogService::setTweens(CBackLog::TweenList which, CTextLayer::TweenList list) {
    // The list is copied into the message layers before being moved into the backlog; the move
    // must come last.
    m_layers.backlogTweens(CBackLog::kTweenListNames[which]) = list;
    m_backlog->tweens(which) = std::move(list);
}

void CBacklogService::backlogTag(CScriptBlock& block) {
    const std::string* allow = block.find("allow");
    // A missing allow attribute enables the backlog.
    m_engine.setBacklogEnabled(!allow || switchOn(*allow));
    if (const std::string* include = block.find("includefont")) m_settings.includeFonts = switchOn(*include);
    if (const std::string* name = block.find("messagelayer")) {
        m_settings.messageLayer = *name;
        // An empty name is stored but no layer is made for it.
        if (!name->empty()) ensureLayer(*name);
    }
    // Pairing is keyed by the current layer. Naming layer sets that layer's own page-mode layer,
    // while omitting it falls back to the common one.
    if (m_layers.hasCurrent()) {
        if (const std::string* layer = block.find("layer"))
            m_settings.paired[m_layers.currentName()] = *layer;
        else
            m_settings.paired.erase(m_layers.currentName());
    }
    if (const std::string* hide = block.find("hide")) m_engine.setBacklogHiddenLayers(splitNames(*hide));
    // The backlog is closed before its pages are cleared, so page mode never shows removed pages.
    if (const std::string* clear = block.find("clear"); clear && switchOn(*clear)) {
        close();
        m_backlog->clearPages();
    }
}

void CBacklogService::unbind() {
    // The tree slot is cleared only while it still holds this node, so a layer the script has
    // since put there stays.
    if (m_node && !m_nodePath.empty() && m_stage.findLayer(m_nodePath) == m_node)
        m_stage.root().setLayer(m_nodePath, nullptr);
    m_node.reset();
    m_nodePath.clear();
}

void CBacklogService::backlogLayerTag(CScriptBlock& block) {
    CKadrellVariables& variables = m_engine.variables();
    const std::string& id = block.get("id");
    // has() is checked because a bare id attribute still changes the message layer.
    if (block.has("id")) m_settings.messageLayer = id;
    if (const std::string* write = block.find("write"))
        m_settings.writeByDefault = !write->empty() && switchOn(*write);
    if (const std::string* include = block.find("includefont"))
        m_settings.includeFonts = !include->empty() && switchOn(*include);
    if (const std::string* bind = block.find("bind")) {
        if (switchOn(*bind)) {
            // Binding needs at least one page and a non-empty id. The scroll is reset on every
            // bind, even when the node is already in place.
            if (m_backlog->pageCount() > 0 && !id.empty()) {
                m_backlog->resetScroll();
                // A new node is made only if the slot does not already hold this one. Any earlier
                // binding elsewhere is removed first.
                if (!m_node || m_stage.findLayer(id) != m_node) {
                    unbind();
                    m_node = m_stage.makeObject(m_backlog);
                    m_node->setImmediate(true);
                    m_stage.root().setLayer(id, m_node);
                    m_nodePath = id;
                }
            }
        } else {
            // The node is removed only if it sits at id, but the backlog closes either way.
            if (m_node && m_stage.findLayer(id) == m_node) unbind();
            m_backlog->close();
        }
    }
    // Pages are cleared only while nothing is displayed, which firstDisplayed reports as negative.
    if (const std::string* clear = block.find("clear"); clear && switchOn(*clear) && m_backlog->firstDisplayed() < 0)
        m_backlog->clearPages();
    if (const std::string* name = block.find("get_page_size"))
        variables.SetInt(*name, static_cast<int32_t>(m_backlog->pageCount()));
    if (const std::string* name = block.find("get_displayed_page_min")) variables.SetInt(*name, m_backlog->firstDisplayed());
    if (const std::string* name = block.find("get_displayed_page_max")) variables.SetInt(*name, m_backlog->lastDisplayed());
    if (const std::string* name = block.find("get_scroll_max")) setNumber(variables, *name, m_backlog->scrollLimit());
    if (const std::string* page = block.find("page")) {
        const int32_t index = readInteger(*page);
        // Out-of-range or negative indices skip the annotation and offset reads silently.
        if (index >= 0 && static_cast<std::size_t>(index) < m_backlog->pageCount()) {
            const CBackLog::CPage& stored = m_backlog->page(static_cast<std::size_t>(index));
            if (const std::string* name = block.find("get_page_annotation"); name && !name->empty())
                variables.SetString(*name, stored.annotation);
            if (const std::string* name = block.find("get_page_offset"))
                setNumber(variables, *name, stored.offset);
        }
    }
    auto margin = [&block](const char* key, auto set) {
        // strtof turns unparsable text into 0.
        if (const std::string* value = block.find(key)) set(std::strtof(value->c_str(), nullptr));
    };
    margin("set_margin_top", [this](float v) { m_backlog->setMarginTop(v); });
    margin("set_margin_middle", [this](float v) { m_backlog->setMarginMiddle(v); });
    margin("set_margin_bottom", [this](float v) { m_backlog->setMarginBottom(v); });
}

CBacklogService& installBacklog(CKadrell& engine, CKadrellStage& stage, CMessageLayers& layers) {
    // The returned reference stays valid after the move, because the engine takes over the same
    // heap object.
    auto service = std::make_unique<CBacklogService>(engine, stage, layers);
    CBacklogService& installed = *service;
    installed.bindTags();
    engine.services().backlog = std::move(service);
    return installed;
}

} // namespace kadrell
