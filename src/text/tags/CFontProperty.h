#pragma once
// A text layer's settings in the form scripts write them: the font tag's attributes with their
// conversions (alphas out of 255, scales in percent, colours in hex), the one-line text form
// the var tag reports, and the numbered fields save data stores.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "text/CTextLayer.h"

namespace kadrell {

class CScriptBlock;

class CFontProperty {
  public:
    // Field number -> the field's bytes, little-endian (floats as IEEE singles, strings bare).
    using StoredFields = std::map<uint32_t, std::vector<uint8_t>>;

    CTextLayer::CProperty property; // its overflow field is the print tag's

    // Changes only the fields the block names; values that mean nothing leave a field as it is.
    void apply(const CScriptBlock& block);
    // "font,left,0,top,0,…,style," with the attribute names of the font tag.
    std::string toText() const;

    // The current layout (version field 35 = 1, alphas and scales as fractions).
    StoredFields store() const;
    // Reads either layout: without field 35, or with 0 there, the numbers are integers in
    // script units. Absent fields keep their defaults.
    static CFontProperty load(const StoredFields& fields);

    bool operator==(const CFontProperty&) const = default;
};

} // namespace kadrell
