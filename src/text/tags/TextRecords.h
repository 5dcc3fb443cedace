#pragma once
// The message layers' part of a slot: which layers sit in the layer tree, the current layer
// and the name stack, the default font, and per layer the font stack at the page start, the
// page record, the line-breaking records, the four animation lists and the click-wait glyph.
// A load replays the page records to bring the text back.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/serial/CSerializer.h"
#include "script/CScriptBlock.h"
#include "text/CTextLayer.h"
#include "text/tags/CFontProperty.h"
#include "text/tags/CMessageLayers.h"

namespace kadrell {

class CKadrell;

// Writes and reads a tween-information value as numbered fields; field 10 holds its type tag.
class CTweenInfoSerializer : public ISerializerExtension {
public:
    static constexpr int32_t kTypeTag = 1;
    void save(CSerializer& serializer, const void* value) const override;
    void load(CSerializer& serializer, void* value) const override;
};

// A font property as its numbered stored fields (in raw streams as numbered pairs).
struct FontRecord {
    CFontProperty value;
    void save(CSerializer& serializer) const;
    void load(CSerializer& serializer);
};

// One entry of a text layer's tween list.
struct TweenRecord {
    CTextLayer::CTweenInfo value;
    void save(CSerializer& serializer) const { serializer.putValue(0, value); }
    void load(CSerializer& serializer) { serializer.getValue(0, value); }
};

// Registers the extensions the text records need.
void registerTextExtensions(CSerializer& serializer);

// What a load keeps for the rebuild besides the records themselves.
struct TextSlot {
    std::vector<std::string> layered; // message layers inside the layer tree
    std::string current;              // the current message layer
    std::vector<std::string> names;   // every layer with records
};

// The message layers' part of a slot as read, before it replaces anything.
struct TextRecords {
    std::string current;
    std::vector<std::string> nameStack;
    std::optional<CFontProperty> defaultFont;
    std::map<std::string, CMessageLayers::Records> records; // per layer name
    std::vector<std::string> layered;
};

void saveTextRecords(CSerializer& serializer, CMessageLayers& layers);
TextRecords readTextRecords(CSerializer& serializer);
// Empties every message layer and replaces the records with the slot's.
TextSlot applyTextRecords(TextRecords slot, CMessageLayers& layers);
// Rebuilds the text under Frozen: layering, fonts, line-breaking settings, then the pages.
void rebuildText(CKadrell& engine, CMessageLayers& layers, const TextSlot& slot,
                 const std::function<void(const CScriptBlock&)>& replay);
// The click-wait glyphs' layers are hidden until a wait shows them again.
void hideClickWaitGlyphs(CKadrell& engine, CMessageLayers& layers, const TextSlot& slot);

} // namespace kadrell
