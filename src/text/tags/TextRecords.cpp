/*
 * Saves and loads the message-layer state through CSerializer under fixed field numbers, keyed by
 * layer name. readTextRecords gathers every field into TextRecords without touching the layers.
 * applyTextRecords then empties each existing layer and installs those records, and rebuildText
 * redraws from them by selecting layers and passing blocks to the caller's replay. Fonts go
 * through FontRecord, either as numbered pairs in raw mode or as fields typed by number, and tween
 * infos go through a registered extension.
 */
#include "text/tags/TextRecords.h"

#include <set>

#include "script/CKadrell.h"
#include "text/tags/CFontProperty.h"
#include "text/tags/CMessageLayers.h"

namespace kadrell {

namespace {

// These numbers are stored in saves, so changing any of them stops existing saves from reading
// back.
enum Field : uint32_t {
    kCurrentLayer = 11,
    kNameStack = 12,
    kTweensIn = 13,
    kTweensOut = 14,
    kTweensShow = 59,
    kTweensHide = 60,
    kGlyphs = 18,
    kPages = 24,
    kPageStartFonts = 25,
    kDefaultFont = 63,
    kLayered = 64,
    kProhibitAtStart = 66,
    kPendingProhibit = 67,
    kIndentAtStart = 75,
    kPendingIndent = 76,
};

struct TweenListField {
    uint32_t field;
    const char* name;
};
// The order in which the four tween lists are written and read.
constexpr TweenListField kTweenLists[] = {
    {kTweensIn, "in"}, {kTweensOut, "out"}, {kTweensShow, "show"}, {kTweensHide, "hide"}};

// The font property's stored fields: strings, single bytes, or four bytes.
bool isStringField(uint32_t field) { return field == 1 || field == 2; }
// Any other field number up to kLastFontField is treated as a four-byte word.
bool isByteField(uint32_t field) {
    static const std::set<uint32_t> bytes = {9, 15, 20, 21, 30, 31};
    return bytes.count(field) != 0;
}
constexpr uint32_t kLastFontField = 36;

struct GlyphRecord {
    CGlyphInfo value;
    void save(CSerializer& s) const {
        s.putBool(1, value.homing);
        s.putBool(2, value.lineEnabled);
        s.putBool(3, value.pageEnabled);
        s.putString(4, value.lineLayer);
        s.putString(5, value.pageLayer);
        s.putInt(6, value.lineX);
        s.putInt(7, value.lineY);
        s.putInt(8, value.pageX);
        s.putInt(9, value.pageY);
    }
    void load(CSerializer& s) {
        s.getBool(1, value.homing);
        s.getBool(2, value.lineEnabled);
        s.getBool(3, value.pageEnabled);
        s.getString(4, value.lineLayer);
        s.getString(5, value.pageLayer);
        s.getInt(6, value.lineX);
        s.getInt(7, value.lineY);
        s.getInt(8, value.pageX);
        s.getInt(9, value.pageY);
    }
};

struct BlockRecord {
    CScriptBlock value;
    void save(CSerializer& s) const { value.save(s); }
    void load(CSerializer& s) { value.load(s); }
};

// Layer name → value, written as a count, then name and the value's block.
template <typename Record, typename Get>
void putPerLayer(CSerializer& s, uint32_t field, const std::vector<std::string>& names, Get get) {
    std::map<std::string, Record> values;
    for (const std::string& name : names)
        if (auto value = get(name)) values.emplace(name, Record{*value});
    s.putObjectMap(field, values);
}

template <typename T> void putLists(CSerializer& s, uint32_t field, const std::map<std::string, std::vector<T>>& lists) {
    // The count goes under the field, then each name and its list under field 0, so getLists must
    // read in the same order.
    s.putU32(field, static_cast<uint32_t>(lists.size()));
    for (const auto& [name, list] : lists) {
        s.putString(0, name);
        s.putObjects(0, list);
    }
}

template <typename T> void getLists(CSerializer& s, uint32_t field, std::map<std::string, std::vector<T>>& lists) {
    uint32_t count = 0;
    // An absent count reads nothing; reading stops at the first failed read, keeping the lists
    // read so far.
    if (!s.getCount(field, count)) return;
    for (uint32_t i = 0; i < count && !s.failed(); ++i) {
        std::string name;
        std::vector<T> list;
        if (!s.getString(0, name) || !s.getObjects(0, list)) return;
        lists[name] = std::move(list);
    }
}

} // namespace

void FontRecord::save(CSerializer& s) const {
    const CFontProperty::StoredFields fields = value.store();
    if (s.raw()) {
        // No tables to find fields by: the fields go as numbered pairs.
        s.putU32(0, static_cast<uint32_t>(fields.size()));
        for (const auto& [number, bytes] : fields) {
            s.putU32(0, number);
            s.putBytes(0, std::string(bytes.begin(), bytes.end()));
        }
        return;
    }
    auto put = [&s](uint32_t number, const std::vector<uint8_t>& bytes) {
        // String fields are chosen by number and the rest by byte length; a field that is neither
        // 1 nor 4 bytes long is not written.
        if (isStringField(number))
            s.putString(number, std::string(bytes.begin(), bytes.end()));
        else if (bytes.size() == 1)
            s.putByte(number, bytes[0]);
        else if (bytes.size() == 4)
            s.putU32(number, loadU32(bytes.data()));
    };
    // The version first: a field before any nested block, as in every record.
    if (auto version = fields.find(35); version != fields.end()) put(35, version->second);
    for (const auto& [number, bytes] : fields)
        if (number != 35) put(number, bytes);
}

void FontRecord::load(CSerializer& s) {
    CFontProperty::StoredFields fields;
    if (s.raw()) {
        uint32_t count = 0;
        s.getCount(0, count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t number = 0;
            std::string bytes;
            if (!s.getU32(0, number) || !s.getBytes(0, bytes)) break;
            fields[number].assign(bytes.begin(), bytes.end());
        }
        value = CFontProperty::load(fields);
        return;
    }
    // Each number from 1 to kLastFontField is tried as its kind; fields missing from the save stay
    // absent, so CFontProperty::load sees only what was written.
    for (uint32_t number = 1; number <= kLastFontField; ++number) {
        if (isStringField(number)) {
            std::string text;
            if (s.getString(number, text)) fields[number].assign(text.begin(), text.end());
        } else if (isByteField(number)) {
            uint8_t byte = 0;
            if (s.getByte(number, byte)) fields[number] = {byte};
        } else {
            uint32_t word = 0;
            if (s.getU32(number, word)) {
                std::vector<uint8_t> bytes(4);
                storeU32(bytes.data(), word);
                fields[number] = std::move(bytes);
            }
        }
    }
    value = CFontProperty::load(fields);
}

void CTweenInfoSerializer::save(CSerializer& s, const void* value) const {
    const auto& info = *static_cast<const CTextLayer::CTweenInfo*>(value);
    // The type tag is written first so load can check it before reading the fields.
    s.putInt(10, kTypeTag);
    s.putInt(1, info.param);
    s.putBool(2, info.entire);
    s.putInt(3, info.ease);
    s.putFloat(4, info.diff);
    s.putInt(5, info.time);
    s.putInt(6, info.delay);
    s.putBool(7, info.randomdelay);
    s.putInt(8, info.spare);
    s.putBool(9, info.out);
}

void CTweenInfoSerializer::load(CSerializer& s, void* value) const {
    auto& info = *static_cast<CTextLayer::CTweenInfo*>(value);
    int32_t tag = 0;
    // A missing tag still reads the fields; only a different tag stops the read.
    if (s.getInt(10, tag) && tag != kTypeTag) return; // another value type: leave it be
    s.getInt(1, info.param);
    s.getBool(2, info.entire);
    s.getInt(3, info.ease);
    s.getFloat(4, info.diff);
    s.getInt(5, info.time);
    s.getInt(6, info.delay);
    s.getBool(7, info.randomdelay);
    s.getInt(8, info.spare);
    s.getBool(9, info.out);
}

void registerTextExtensions(CSerializer& serializer) {
    serializer.registerExtension(typeid(CTextLayer::CTweenInfo), std::make_shared<CTweenInfoSerializer>());
}

void saveTextRecords(CSerializer& s, CMessageLayers& layers) {
    std::vector<std::string> names, layered;
    for (const auto& [name, entry] : layers.entries()) {
        names.push_back(name);
        if (entry.layered) layered.push_back(name);
    }
    s.putString(kCurrentLayer, layers.currentName());
    s.putStrings(kNameStack, layers.nameStack());
    s.putObject(kDefaultFont, FontRecord{layers.defaultProperty()});
    for (const auto& [field, list] : kTweenLists) {
        std::map<std::string, std::vector<TweenRecord>> lists;
        for (const std::string& name : names)
            for (const auto& info : layers.records(name).tweens[list]) lists[name].push_back({info});
        putLists(s, field, lists);
    }
    putPerLayer<GlyphRecord>(s, kGlyphs, names, [&](const std::string& name) {
        // Every layer writes a glyph record, even one still at its default settings.
        return std::optional<CGlyphInfo>(layers.records(name).glyph);
    });
    std::map<std::string, std::vector<BlockRecord>> pages;
    std::map<std::string, std::vector<FontRecord>> fonts;
    for (const std::string& name : names) {
        CMessageLayers::Records& records = layers.records(name);
        // Layers with an empty page or no start fonts get no entry in those lists.
        for (const CScriptBlock& block : records.page) pages[name].push_back({block});
        for (const CFontProperty& font : records.pageStartFonts) fonts[name].push_back({font});
    }
    putLists(s, kPages, pages);
    putLists(s, kPageStartFonts, fonts);
    using Slot = std::optional<CScriptBlock> CMessageLayers::Records::*;
    const std::pair<uint32_t, Slot> blocks[] = {
        {kProhibitAtStart, &CMessageLayers::Records::prohibitAtStart},
        {kPendingProhibit, &CMessageLayers::Records::pendingProhibit},
        {kIndentAtStart, &CMessageLayers::Records::indentAtStart},
        {kPendingIndent, &CMessageLayers::Records::pendingIndent}};
    for (const auto& [field, slot] : blocks) {
        const Slot member = slot; // clang before 16 cannot capture a structured binding
        // A layer whose slot is empty is left out of that field.
        putPerLayer<BlockRecord>(s, field, names, [&](const std::string& name) { return layers.records(name).*member; });
    }
    s.putStrings(kLayered, layered);
}

TextRecords readTextRecords(CSerializer& s) {
    TextRecords slot;
    s.getString(kCurrentLayer, slot.current);
    s.getStrings(kNameStack, slot.nameStack);
    FontRecord defaultFont;
    // The default font is replaced only when the save holds one.
    if (s.getObject(kDefaultFont, defaultFont)) slot.defaultFont = defaultFont.value;

    std::map<std::string, CMessageLayers::Records>& records = slot.records;
    for (const auto& [field, list] : kTweenLists) {
        std::map<std::string, std::vector<TweenRecord>> lists;
        getLists(s, field, lists);
        for (const auto& [name, infos] : lists)
            for (const TweenRecord& info : infos) records[name].tweens[list].push_back(info.value);
    }
    std::map<std::string, GlyphRecord> glyphs;
    s.getObjectMap(kGlyphs, glyphs);
    for (const auto& [name, glyph] : glyphs) records[name].glyph = glyph.value;
    std::map<std::string, std::vector<BlockRecord>> pages;
    getLists(s, kPages, pages);
    for (const auto& [name, blocks] : pages)
        for (const BlockRecord& block : blocks) records[name].page.push_back(block.value);
    std::map<std::string, std::vector<FontRecord>> fonts;
    getLists(s, kPageStartFonts, fonts);
    for (const auto& [name, list] : fonts) {
        // The rebuild starts each page from the fonts it began with.
        for (const FontRecord& font : list) records[name].pageStartFonts.push_back(font.value);
        // The font stack starts equal to the page-start fonts, so the replayed page's font tags
        // build on it.
        records[name].fontStack = records[name].pageStartFonts;
    }
    using Slot = std::optional<CScriptBlock> CMessageLayers::Records::*;
    const std::pair<uint32_t, Slot> blocks[] = {
        {kProhibitAtStart, &CMessageLayers::Records::prohibitAtStart},
        {kPendingProhibit, &CMessageLayers::Records::pendingProhibit},
        {kIndentAtStart, &CMessageLayers::Records::indentAtStart},
        {kPendingIndent, &CMessageLayers::Records::pendingIndent}};
    for (const auto& [field, member] : blocks) {
        std::map<std::string, BlockRecord> values;
        s.getObjectMap(field, values);
        for (const auto& [name, block] : values) records[name].*member = block.value;
    }
    s.getStrings(kLayered, slot.layered);
    return slot;
}

TextSlot applyTextRecords(TextRecords slot, CMessageLayers& layers) {
    // The old text goes: every layer empty, every record fresh.
    std::vector<std::string> known;
    for (const auto& [name, entry] : layers.entries()) {
        entry.layer->clear();
        known.push_back(name);
    }
    layers.nameStack() = std::move(slot.nameStack);
    if (slot.defaultFont) layers.defaultProperty() = *slot.defaultFont;
    // Known layers' records are reset first, so layers missing from the save end up empty; saved
    // layers not yet known get records by name.
    for (const std::string& name : known) layers.records(name) = CMessageLayers::Records();

    TextSlot result;
    result.current = std::move(slot.current);
    result.layered = std::move(slot.layered);
    for (auto& [name, record] : slot.records) {
        result.names.push_back(name);
        layers.records(name) = std::move(record);
    }
    return result;
}

void rebuildText(CKadrell&, CMessageLayers& layers, const TextSlot& slot,
                 const std::function<void(const CScriptBlock&)>& replay) {
    // 1. Back into the tree (out and in again: the reset took them out of it).
    for (const std::string& name : slot.layered) {
        layers.select(name, false);
        layers.select(name, true);
    }
    // 2. Each layer's font stack as it was when its page began.
    const std::vector<std::string>& named = slot.names;
    std::map<std::string, std::deque<CFontProperty>> starts;
    for (const std::string& name : named)
        if (const auto* records = layers.findRecords(name)) starts[name] = records->pageStartFonts;
    for (auto& [name, fonts] : starts) {
        if (fonts.empty()) continue;
        CMessageLayers::Entry& entry = layers.select(name, std::nullopt);
        CMessageLayers::Records& records = layers.records(name);
        records.pageStartFonts = fonts;
        records.fontStack = fonts;
        // The layer's property is set to the top of the restored stack.
        entry.layer->setProperty(fonts.back().property);
    }
    // 3. The line-breaking settings in force at each page start.
    std::vector<std::pair<std::string, CScriptBlock>> settings;
    // All prohibit settings are replayed before any indent settings, each after selecting its
    // layer so the handlers act on that layer.
    for (auto slotOf : {&CMessageLayers::Records::prohibitAtStart, &CMessageLayers::Records::indentAtStart})
        for (const std::string& name : named)
            if (const auto* records = layers.findRecords(name); records && (records->*slotOf))
                settings.emplace_back(name, *(records->*slotOf));
    for (const auto& [name, block] : settings) {
        layers.select(name, std::nullopt);
        replay(block);
    }
    // 4. The pages, each shown as it stood: scein and sceout leave only their final state.
    std::map<std::string, std::vector<CScriptBlock>> pages;
    for (const std::string& name : named)
        if (const auto* records = layers.findRecords(name); records && !records->page.empty())
            pages[name] = records->page;
    for (const auto& [name, page] : pages) {
        CMessageLayers::Entry& entry = layers.select(name, std::nullopt);
        bool sceneOut = false;
        // scein and sceout are not replayed; only the last one decides whether the page ends
        // hidden. For example, sceout followed by scein leaves the page shown.
        for (const CScriptBlock& block : page) {
            if (block.name() == "scein") sceneOut = false;
            else if (block.name() == "sceout") sceneOut = true;
            else replay(block);
        }
        static const CTextLayer::TweenList kNone;
        // Starting and then finishing at once jumps to the end state without animating.
        entry.layer->startDisplay(sceneOut ? layers.records(name).tweens["hide"] : kNone, true);
        entry.layer->finishDisplay();
    }
    // Selecting publishes the name in s.current_message_layer too.
    if (!slot.current.empty()) layers.select(slot.current, std::nullopt);
}

void hideClickWaitGlyphs(CKadrell& engine, CMessageLayers& layers, const TextSlot& slot) {
    for (const std::string& name : slot.names) {
        const auto* records = layers.findRecords(name);
        if (!records) continue;
        // Both the line and page glyph layers are hidden, and empty names are skipped.
        for (const std::string* glyph : {&records->glyph.lineLayer, &records->glyph.pageLayer})
            if (!glyph->empty()) engine.services().stage->setLayerVisible(*glyph, false);
    }
}

} // namespace kadrell
