/*
 * Converts a text layer's properties between three forms, all driven by the same field tables.
 * apply reads font tag attributes, dividing alphas by 255 and scales by 100 and parsing colours as
 * hex. toText writes the attributes back in script units as one comma-separated line. store and
 * load map members to numbered byte fields, and load also reads the older layout that kept whole
 * numbers in script units.
 */
#include "text/tags/CFontProperty.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "core/Encoding.h"
#include "core/IntegerReading.h"
#include "script/CScriptBlock.h"

namespace kadrell {

namespace {

using Property = CTextLayer::CProperty;

// Float fields: attribute name, member, what the script value is divided by, save field.
struct FloatField {
    const char* name;
    // A pointer to member lets one loop read or write every float property.
    float Property::*member;
    // For example, alpha 128 becomes 128/255, about 0.502, and xscale 150 becomes 1.5; toText
    // multiplies the value back.
    float scriptUnit;
    uint32_t field;
};

constexpr FloatField kFloatFields[] = {
    {"left", &Property::left, 1, 3},
    {"top", &Property::top, 1, 4},
    {"width", &Property::width, 1, 5},
    {"height", &Property::height, 1, 6},
    {"entireanchorx", &Property::entireanchorx, 1, 7},
    {"entireanchory", &Property::entireanchory, 1, 8},
    {"entirealpha", &Property::entirealpha, 255, 10},
    {"entirexscale", &Property::entirexscale, 100, 11},
    {"entireyscale", &Property::entireyscale, 100, 12},
    {"entirerotate", &Property::entirerotate, 1, 13},
    {"alpha", &Property::alpha, 255, 16},
    {"xscale", &Property::xscale, 100, 17},
    {"yscale", &Property::yscale, 100, 18},
    {"rotate", &Property::rotate, 1, 19},
    {"spacetop", &Property::spacetop, 1, 22},
    {"spacemiddle", &Property::spacemiddle, 1, 23},
    {"spacebottom", &Property::spacebottom, 1, 24},
    {"kerning", &Property::kerning, 1, 33},
    {"rubykerning", &Property::rubykerning, 1, 34},
};

struct BoolField {
    const char* name;
    bool Property::*member;
    uint32_t field;
};

constexpr BoolField kBoolFields[] = {
    {"anchorcenter", &Property::anchorcenter, 9},
    {"visible", &Property::visible, 15},
    {"vertical", &Property::vertical, 30},
    {"hung", &Property::hung, 31},
};

struct ColourField {
    const char* name;
    uint32_t Property::*member;
    uint32_t field;
};

constexpr ColourField kColourFields[] = {
    {"color", &Property::color, 25},
    {"shadowcolor", &Property::shadowcolor, 26},
    {"outlinecolor", &Property::outlinecolor, 27},
};

// Index 3 has no name, so apply can never pick it and toText writes "normal" for it.
constexpr const char* kLayerModes[] = {"normal", "add", "multiply", nullptr, "screen"};
constexpr const char* kAligns[] = {"left", "center", "right", "equalize"};
// The last entry combines shadow and outline into one name.
constexpr std::pair<const char*, uint32_t> kStyles[] = {
    {"single", 0x01}, {"shadow", 0x02},    {"outline", 0x04},   {"bold", 0x08},
    {"italic", 0x10}, {"underline", 0x20}, {"strikeout", 0x40}, {"outline_shadow", 0x06},
};

// Unparsable text reads as 0.
float readFloat(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

uint32_t readHex(const std::string& text) {
    // In base 16, strtoul also accepts a leading "0x", so "0xFF8000" and "FF8000" read the same.
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string formatFloat(float value) {
    std::ostringstream out;
    // The classic locale keeps the decimal point a '.', whatever the global locale is. Nine
    // significant digits are enough to bring a float back exactly.
    out.imbue(std::locale::classic());
    out.precision(9);
    out << value;
    return out.str();
}

std::string formatHex(uint32_t value) {
    std::ostringstream out;
    // For example, 0xff8000 is written as "0xFF8000".
    out << "0x" << std::uppercase << std::hex << value;
    return out.str();
}

// ---- stored fields ----

template <typename T> std::vector<uint8_t> bytesOf(T value) {
    std::vector<uint8_t> bytes(sizeof(T));
    std::memcpy(bytes.data(), &value, sizeof(T)); // the engine runs little-endian only
    return bytes;
}

template <typename T> bool read(const CFontProperty::StoredFields& fields, uint32_t field, T& out) {
    auto it = fields.find(field);
    // A missing or too-short field returns false and leaves out untouched, so defaults survive.
    if (it == fields.end() || it->second.size() < sizeof(T)) return false;
    std::memcpy(&out, it->second.data(), sizeof(T));
    return true;
}

} // namespace

void CFontProperty::apply(const CScriptBlock& block) {
    Property& p = property;
    for (const FloatField& f : kFloatFields)
        if (const std::string* v = block.find(f.name)) p.*f.member = readFloat(*v) / f.scriptUnit;
    for (const BoolField& f : kBoolFields)
        if (const std::string* v = block.find(f.name)) p.*f.member = readInteger(*v) != 0;
    for (const ColourField& f : kColourFields)
        if (const std::string* v = block.find(f.name)) p.*f.member = readHex(*v);
    // The integer is cut to a byte.
    if (const std::string* v = block.find("size")) p.size = static_cast<uint8_t>(readInteger(*v));
    if (const std::string* v = block.find("rubysize"))
        p.rubysize = static_cast<uint8_t>(readInteger(*v));
    if (const std::string* v = block.find("overflow")) p.overflow = readInteger(*v);
    if (const std::string* v = block.find("face")) p.face = *v;
    if (const std::string* v = block.find("rubyface")) p.rubyface = *v;
    // Unknown names leave layermode as it is.
    if (const std::string* v = block.find("layermode"))
        for (int mode = 0; mode < 5; ++mode)
            if (kLayerModes[mode] && *v == kLayerModes[mode]) p.layermode = mode;
    if (const std::string* v = block.find("align"))
        for (int align = 0; align < 4; ++align)
            if (*v == kAligns[align]) p.align = align;
    if (const std::string* v = block.find("style")) {
        // The style is rebuilt from zero, so unknown items add nothing. For example, "bold,italic"
        // gives 0x18.
        p.style = 0;
        for (const std::string& item : splitText(*v, ',', engineEncoding()))
            for (const auto& [name, bits] : kStyles)
                if (item == name) p.style |= bits;
    }
}

std::string CFontProperty::toText() const {
    const Property& p = property;
    auto scaled = [](float value, float unit) { return formatFloat(value * unit); };
    // The pairs follow their own fixed order, not the table order.
    std::string out = "font";
    auto pair = [&out](const char* name, const std::string& value) {
        out += ',';
        out += name;
        out += ',';
        out += value;
    };
    pair("left", formatFloat(p.left));
    pair("top", formatFloat(p.top));
    pair("width", formatFloat(p.width));
    pair("height", formatFloat(p.height));
    pair("entirealpha", scaled(p.entirealpha, 255));
    pair("entireanchorx", formatFloat(p.entireanchorx));
    pair("entireanchory", formatFloat(p.entireanchory));
    pair("entirerotate", formatFloat(p.entirerotate));
    pair("alpha", scaled(p.alpha, 255));
    pair("rotate", formatFloat(p.rotate));
    pair("size", std::to_string(p.size));
    pair("rubysize", std::to_string(p.rubysize));
    pair("spacetop", formatFloat(p.spacetop));
    pair("spacemiddle", formatFloat(p.spacemiddle));
    pair("spacebottom", formatFloat(p.spacebottom));
    pair("kerning", formatFloat(p.kerning));
    pair("rubykerning", formatFloat(p.rubykerning));
    pair("overflow", std::to_string(static_cast<uint32_t>(p.overflow)));
    pair("entirexscale", scaled(p.entirexscale, 100));
    pair("entireyscale", scaled(p.entireyscale, 100));
    pair("xscale", scaled(p.xscale, 100));
    pair("yscale", scaled(p.yscale, 100));
    pair("color", formatHex(p.color));
    pair("shadowcolor", formatHex(p.shadowcolor));
    pair("outlinecolor", formatHex(p.outlinecolor));
    pair("face", p.face);
    pair("rubyface", p.rubyface);
    pair("anchorcenter", p.anchorcenter ? "1" : "0");
    pair("visible", p.visible ? "1" : "0");
    pair("vertical", p.vertical ? "1" : "0");
    pair("hung", p.hung ? "1" : "0");
    const bool knownMode = p.layermode >= 0 && p.layermode < 5 && kLayerModes[p.layermode];
    pair("layermode", knownMode ? kLayerModes[p.layermode] : "normal");
    pair("align", p.align >= 0 && p.align < 4 ? kAligns[p.align] : "left");
    std::string styles;
    // Only the seven single-bit names are checked, so 0x06 comes out as "shadow\,outline". Items
    // are joined with a backslash before each comma, because bare commas separate the line's
    // pairs. No style gives a trailing "style,".
    for (std::size_t i = 0; i < 7; ++i)
        if (p.style & kStyles[i].second) {
            if (!styles.empty()) styles += "\\,";
            styles += kStyles[i].first;
        }
    pair("style", styles);
    return out;
}

CFontProperty::StoredFields CFontProperty::store() const {
    const Property& p = property;
    StoredFields fields;
    // Field 35 set to 1 marks the current layout for load.
    fields[35] = bytesOf<int32_t>(1);
    for (const FloatField& f : kFloatFields)
        fields[f.field] = bytesOf<float>(p.*f.member);
    for (const BoolField& f : kBoolFields)
        fields[f.field] = bytesOf<uint8_t>(p.*f.member ? 1 : 0);
    for (const ColourField& f : kColourFields)
        fields[f.field] = bytesOf<uint32_t>(p.*f.member);
    fields[14] = bytesOf<int32_t>(p.layermode);
    // Face names are stored as their raw bytes without a terminator.
    fields[1] = {p.face.begin(), p.face.end()};
    fields[2] = {p.rubyface.begin(), p.rubyface.end()};
    fields[20] = bytesOf<uint8_t>(p.size);
    fields[21] = bytesOf<uint8_t>(p.rubysize);
    fields[28] = bytesOf<int32_t>(p.align);
    fields[29] = bytesOf<uint32_t>(p.style);
    fields[36] = bytesOf<int32_t>(p.overflow);
    return fields;
}

CFontProperty CFontProperty::load(const StoredFields& fields) {
    CFontProperty result;
    Property& p = result.property;
    // A missing field 35 leaves version at 0, which selects the older layout.
    int32_t version = 0;
    read(fields, 35, version);
    for (const FloatField& f : kFloatFields) {
        if (version != 0) {
            read(fields, f.field, p.*f.member);
            continue;
        }
        // The older layout kept whole numbers in script units.
        int32_t value = 0;
        // For example, an old alpha of 255 loads as 1.0.
        if (read(fields, f.field, value)) p.*f.member = static_cast<float>(value) / f.scriptUnit;
    }
    for (const BoolField& f : kBoolFields) {
        uint8_t value = 0;
        if (read(fields, f.field, value)) p.*f.member = value != 0;
    }
    for (const ColourField& f : kColourFields)
        read(fields, f.field, p.*f.member);
    read(fields, 14, p.layermode);
    if (auto it = fields.find(1); it != fields.end()) p.face.assign(it->second.begin(), it->second.end());
    if (auto it = fields.find(2); it != fields.end())
        p.rubyface.assign(it->second.begin(), it->second.end());
    read(fields, 20, p.size);
    read(fields, 21, p.rubysize);
    read(fields, 28, p.align);
    read(fields, 29, p.style);
    read(fields, 36, p.overflow);
    return result;
}

} // namespace kadrell
