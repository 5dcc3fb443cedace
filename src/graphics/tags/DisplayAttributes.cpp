/*
 * Converts the attribute strings of layer tags into display-object settings: alpha on a 0-255
 * scale, scales in percent, flags as anything but "0", and colours as hexadecimal. Only attributes
 * present in the tag are applied, so absent ones keep the object's current value.
 */
#include "graphics/tags/DisplayAttributes.h"

#include <charconv>
#include <string>
#include <vector>

#include "core/IntegerReading.h"
#include "graphics/IDisplayObject.h"
#include "script/CScriptBlock.h"

namespace kadrell {

namespace {

// Any text other than exactly "0" counts as on; "1", "yes" and "00" all turn the flag on.
bool flag(const std::string& text) { return text != "0"; }

// Hexadecimal digits up to the first other character; none gives 0.
uint32_t readHex(std::string_view text) {
    // "1aG" gives 0x1A, stopping at G. With more than eight digits, the earliest ones are shifted
    // out of the 32 bits.
    uint32_t value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else break;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return value;
}

std::string_view withoutHexPrefix(std::string_view text) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return text;
}

} // namespace

std::optional<std::array<float, 4>> readFourNumbers(std::string_view text, bool backslashEscapes) {
    // Starting with one empty part makes the count commas plus one, so an empty text gives one
    // part and fails.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash escapes only a following comma; any other backslash stays in the text.
        if (backslashEscapes && text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ',') {
            parts.back() += ',';
            ++i;
        } else if (text[i] == ',') {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    if (parts.size() != 4) return std::nullopt;
    return std::array<float, 4>{readFloat(parts[0]), readFloat(parts[1]), readFloat(parts[2]),
                                readFloat(parts[3])};
}

uint32_t readColorAttribute(std::string_view text, bool& opaque) {
    const std::string_view digits = withoutHexPrefix(text);
    // Opacity depends only on the digit count: "0xFF0000" gives 0xFFFF0000, while "80FF0000" keeps
    // 0x80 as its alpha.
    opaque = digits.size() == 6;
    const uint32_t value = readHex(digits);
    return opaque ? (value | 0xFF000000u) : value;
}

void applyDisplayAttributes(IDisplayObject& object, const CScriptBlock& tag) {
    if (const auto* v = tag.find("left")) object.setLeft(readFloat(*v));
    if (const auto* v = tag.find("top")) object.setTop(readFloat(*v));
    // 255 gives 1.0 and 128 about 0.5; the value is not clamped here.
    if (const auto* v = tag.find("alpha")) object.setAlpha(readFloat(*v) / 255.0f);
    if (const auto* v = tag.find("anchorx")) object.setAnchorX(readFloat(*v));
    if (const auto* v = tag.find("anchory")) object.setAnchorY(readFloat(*v));
    if (const auto* v = tag.find("rotate")) object.setRotate(readFloat(*v));
    // Percent: 150 gives 1.5.
    if (const auto* v = tag.find("xscale")) object.setXScale(readFloat(*v) / 100.0f);
    if (const auto* v = tag.find("yscale")) object.setYScale(readFloat(*v) / 100.0f);
    if (const auto* v = tag.find("reversex")) object.setReverseX(flag(*v));
    if (const auto* v = tag.find("reversey")) object.setReverseY(flag(*v));
    if (const auto* v = tag.find("clip")) {
        // A clip without exactly four parts is ignored, and commas cannot be escaped here.
        if (const auto clip = readFourNumbers(*v, false))
            object.setClip(TRect<float>((*clip)[0], (*clip)[1], (*clip)[2], (*clip)[3]));
    }
    if (const auto* v = tag.find("layermode")) {
        // An unknown mode name leaves the layer mode unchanged.
        if (*v == "normal") object.setLayerMode(kLayerModeNormal);
        else if (*v == "add") object.setLayerMode(kLayerModeAdd);
        else if (*v == "multiply") object.setLayerMode(kLayerModeMultiply);
        else if (*v == "screen") object.setLayerMode(kLayerModeScreen);
    }
    if (const auto* v = tag.find("negative")) object.setNegative(flag(*v));
    if (const auto* v = tag.find("grayscale")) object.setGrayscale(flag(*v));
    if (const auto* v = tag.find("colormultiply"))
        object.setColorMultiply(static_cast<int>(readHex(withoutHexPrefix(*v))));
    if (const auto* v = tag.find("visible")) object.setVisible(flag(*v));
}

} // namespace kadrell
