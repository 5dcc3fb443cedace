#pragma once
// Order of child names in a layer node: numeric names first, by value; then the others
// byte-wise.
#include <string_view>

namespace kadrell {

// True when every character is a decimal digit, a leading "-" allowed; "" counts as numeric.
bool isNumericLayerName(std::string_view name);

// p before q: a numeric name before any other; both numeric -> by integer value (exact for
// any length, "" is 0); neither -> byte-wise with a shorter prefix first. Names of equal value
// ("7", "007") are one key. A strict weak ordering, as std::map requires.
bool layerNameLess(std::string_view p, std::string_view q);

struct LayerNameLess {
    using is_transparent = void;
    bool operator()(std::string_view p, std::string_view q) const { return layerNameLess(p, q); }
};

} // namespace kadrell
