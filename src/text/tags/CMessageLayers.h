#pragma once
// The message layers of the engine by name: each a linkable text layer with its own font
// renderer, shown above the layer tree or, when layered, inside it under its name. Beside each
// name the engine keeps what the message tags need and what save data stores: the font stack,
// the page record, the four animation lists, the click-wait glyph and the records that bring
// the line-breaking settings back after a load.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script/CScriptBlock.h"
#include "text/CLinkableTextLayer.h"
#include "text/tags/CFontProperty.h"

namespace kadrell {

class CFontRenderer;
class CKadrell;
class CKadrellLayer;
class CKadrellStage;
struct CFontResources;

// Where the click-wait glyphs are: a layer of the tree for the end of a line and one for the
// end of a page, and whether they follow the text.
struct CGlyphInfo {
    bool homing = false;
    bool lineEnabled = false;
    bool pageEnabled = false;
    std::string lineLayer;
    std::string pageLayer;
    int32_t lineX = 0, lineY = 0;
    int32_t pageX = 0, pageY = 0;
};

class CMessageLayers {
  public:
    struct Entry {
        std::shared_ptr<CLinkableTextLayer> layer;
        std::shared_ptr<CFontRenderer> fonts;
        std::shared_ptr<CKadrellLayer> node; // holds the layer in the tree or the collection
        bool layered = false;
    };

    // Kept per name, also for names whose layer has not been made.
    struct Records {
        std::deque<CFontProperty> fontStack;
        std::deque<CFontProperty> pageStartFonts;
        std::vector<CScriptBlock> page;
        std::map<std::string, CTextLayer::TweenList> tweens; // "in", "out", "show", "hide"
        CGlyphInfo glyph;
        std::optional<CScriptBlock> prohibitAtStart, pendingProhibit;
        std::optional<CScriptBlock> indentAtStart, pendingIndent; // indent or wordparts
    };

    CMessageLayers(CKadrell& engine, CKadrellStage& stage,
                   std::shared_ptr<CFontResources> resources);
    ~CMessageLayers();

    Entry* find(const std::string& name);
    // Makes the layer on first use; `layered` unset keeps its layering.
    Entry& select(const std::string& name, std::optional<bool> layered);
    // The current layer; one named "message" is made for a game that prints before choosing.
    Entry& current();
    const std::string& currentName() const { return m_current; }
    bool hasCurrent() const { return !m_current.empty(); }
    Records& records(const std::string& name) { return m_records[name]; }
    Records& currentRecords() { return m_records[currentName()]; }
    const Records* findRecords(const std::string& name) const;
    std::vector<std::string>& nameStack() { return m_nameStack; }
    CFontProperty& defaultProperty() { return m_default; }
    // The backlog's four animation lists ("backlog_down_in" …), kept until the backlog takes
    // them.
    CTextLayer::TweenList& backlogTweens(const std::string& type) { return m_backlogTweens[type]; }
    // A layered layer's tree path changed: its registry entry and records follow.
    void rename(const std::string& from, const std::string& to);
    // Hide mode and the backlog hide every message layer; showing gives back their own state.
    void setAllVisible(bool visible);
    // The backlog shows its pages in a message layer: that one stays visible while the others
    // are hidden (empty: none).
    void setKeptVisible(const std::string& name);
    const std::map<std::string, Entry>& entries() const { return m_entries; }

    // Told of each block a page record takes and of each page end (its rp block), in script
    // order and never during a replay: self-voicing reads the pages from it.
    using PageObserver = std::function<void(const std::string& layer, const CScriptBlock& block)>;
    void setPageObserver(PageObserver observer) { m_pageObserver = std::move(observer); }
    void pageChanged(const std::string& layer, const CScriptBlock& block) const {
        if (m_pageObserver) m_pageObserver(layer, block);
    }

  private:
    void setLayered(const std::string& name, Entry& entry, bool layered);

    CKadrell& m_engine;
    CKadrellStage& m_stage;
    std::shared_ptr<CFontResources> m_resources;
    std::shared_ptr<CKadrellLayer> m_collection; // the layers that are not layered
    std::map<std::string, Entry> m_entries;
    std::map<std::string, Records> m_records;
    std::string m_current;
    std::vector<std::string> m_nameStack;
    CFontProperty m_default;
    std::map<std::string, CTextLayer::TweenList> m_backlogTweens;
    bool m_allVisible = true;
    std::string m_keptVisible;
    PageObserver m_pageObserver;
};

} // namespace kadrell
