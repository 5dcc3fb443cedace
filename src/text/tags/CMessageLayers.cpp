/*
 * Keeps the engine's message layers by name. select creates a layer with its own font renderer and
 * tree node on first use and makes it current. A layer's node sits either in a shared immediate
 * collection added to the stage or in the stage's root tree, never both. Per-name records start
 * with the default font on first selection. Visibility combines hide mode, the one kept-visible
 * name, and each layer's own visible property.
 */
#include "text/tags/CMessageLayers.h"

#include "graphics/tags/CKadrellLayer.h"
#include "graphics/tags/CKadrellStage.h"
#include "script/CKadrell.h"
#include "text/CFontRenderer.h"
#include "text/CFontResources.h"

namespace kadrell {

CMessageLayers::CMessageLayers(CKadrell& engine, CKadrellStage& stage,
                               std::shared_ptr<CFontResources> resources)
    : m_engine(engine), m_stage(stage), m_resources(std::move(resources)),
      m_collection(stage.makeGroup()) {
    // The collection is added to the stage itself, so layers that are not layered draw outside the
    // layer tree.
    m_collection->setImmediate(true);
    stage.stage().addCollection(m_collection);
}

CMessageLayers::~CMessageLayers() {
    // The engine's tweens may still point at characters; end the animations first.
    for (auto& [name, entry] : m_entries) {
        // Display is finished before the text is cleared.
        entry.layer->finishDisplay();
        entry.layer->clear();
    }
}

CMessageLayers::Entry* CMessageLayers::find(const std::string& name) {
    auto it = m_entries.find(name);
    return it == m_entries.end() ? nullptr : &it->second;
}

const CMessageLayers::Records* CMessageLayers::findRecords(const std::string& name) const {
    auto it = m_records.find(name);
    return it == m_records.end() ? nullptr : &it->second;
}

CMessageLayers::Entry& CMessageLayers::select(const std::string& name, std::optional<bool> layered) {
    Entry* entry = find(name);
    if (!entry) {
        Entry made;
        made.fonts = std::make_shared<CFontRenderer>(makeFontChain(*m_resources),
                                                     m_stage.rendererPointer());
        made.fonts->setEncodingMode(engineEncoding());
        made.layer = std::make_shared<CLinkableTextLayer>(made.fonts, m_stage.rendererPointer(),
                                                          &m_engine.tweens(),
                                                          [this] { return m_engine.random().draw(); });
        made.layer->setEncoding(engineEncoding());
        made.node = m_stage.makeObject(made.layer);
        made.node->setImmediate(true);
        entry = &m_entries.emplace(name, std::move(made)).first->second;
        m_collection->setLayer(name, entry->node);
        m_collection->flip();
    }
    // A layered layer whose place in the tree was taken by lydel or a reset goes back in.
    const bool lost = entry->layered && m_stage.findLayer(name) != entry->node;
    if (layered && (*layered != entry->layered || (*layered && lost))) setLayered(name, *entry, *layered);
    Records& records = m_records[name];
    // An empty font stack means first use, so the default font is applied and copied as the
    // page-start fonts.
    if (records.fontStack.empty()) {
        entry->layer->setProperty(m_default.property);
        records.fontStack.push_back(m_default);
        records.pageStartFonts = records.fontStack;
    }
    // A new or reselected layer is hidden while hide mode is on, unless it is the kept one.
    if (!m_allVisible && name != m_keptVisible) entry->node->setVisible(false);
    m_current = name;
    m_engine.variables().SetString("s.current_message_layer", name);
    return *entry;
}

CMessageLayers::Entry& CMessageLayers::current() {
    if (Entry* entry = find(m_current)) return *entry;
    // The name "message" is used only when no layer was ever chosen; a current name without an
    // entry is made under that name.
    return select(m_current.empty() ? std::string("message") : m_current, std::nullopt);
}

void CMessageLayers::setLayered(const std::string& name, Entry& entry, bool layered) {
    // Out of one place, into the other: a message layer is drawn once.
    if (layered) {
        m_collection->setLayer(name, nullptr);
        m_collection->flip();
        // The node is first removed from the collection and then placed in the tree, so it is
        // drawn once.
        m_stage.root().setLayer(name, entry.node);
    } else {
        if (m_stage.findLayer(name) == entry.node) m_stage.root().setLayer(name, nullptr);
        m_collection->setLayer(name, entry.node);
        m_collection->flip();
    }
    entry.layered = layered;
}

void CMessageLayers::rename(const std::string& from, const std::string& to) {
    auto node = m_entries.extract(from);
    if (node.empty()) return;
    // Any entry already under to is dropped first, since a node insert with an existing key would
    // not take place.
    m_entries.erase(to);
    node.key() = to;
    m_entries.insert(std::move(node));
    if (auto records = m_records.extract(from); !records.empty()) {
        m_records.erase(to);
        records.key() = to;
        m_records.insert(std::move(records));
    }
    for (std::string& name : m_nameStack)
        if (name == from) name = to;
    if (m_current == from) {
        m_current = to;
        m_engine.variables().SetString("s.current_message_layer", to);
    }
}

void CMessageLayers::setAllVisible(bool visible) {
    m_allVisible = visible;
    for (auto& [name, entry] : m_entries)
        entry.node->setVisible((visible || name == m_keptVisible) && entry.layer->getProperty().visible);
}

void CMessageLayers::setKeptVisible(const std::string& name) {
    m_keptVisible = name;
    // The current hide state is applied again, so the new kept name takes effect at once.
    setAllVisible(m_allVisible);
}

} // namespace kadrell
