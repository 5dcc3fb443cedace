#include "graphics/tree/LayerNameOrder.h"

namespace kadrell {

bool isNumericLayerName(std::string_view name) {
    if (!name.empty() && name.front() == '-') name.remove_prefix(1);
    for (char c : name) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

namespace {

struct Decimal {
    bool negative;
    std::string_view magnitude; // digits without leading zeros; empty means 0
};

Decimal parse(std::string_view name) {
    bool negative = !name.empty() && name.front() == '-';
    if (negative) name.remove_prefix(1);
    while (!name.empty() && name.front() == '0')
        name.remove_prefix(1);
    if (name.empty()) negative = false; // -0 is 0
    return {negative, name};
}

// Compares magnitudes without converting, so long digit strings cannot overflow.
int compareMagnitude(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

} // namespace

// "Both numeric -> by value, else byte-wise" alone is not a strict weak ordering ("2" < "10"
// by value, "10" < "1a" < "2" by bytes), and std::map needs one. Putting every numeric name
// before every other name keeps each numeric/numeric and other/other result and the usual
// layouts (9, 10, a; -5 before 0); only a mixed pair whose bytes put the other name first
// ("1a" vs "2", "+1" vs "0", "-a" vs "5") now draws the numeric name first.
bool layerNameLess(std::string_view p, std::string_view q) {
    const bool numericP = isNumericLayerName(p);
    const bool numericQ = isNumericLayerName(q);
    if (numericP != numericQ) return numericP;
    if (numericP) {
        const Decimal a = parse(p);
        const Decimal b = parse(q);
        if (a.negative != b.negative) return a.negative;
        const int c = compareMagnitude(a.magnitude, b.magnitude);
        return a.negative ? c > 0 : c < 0;
    }
    // string_view compares as unsigned bytes through char_traits<char>::compare.
    return p < q;
}

} // namespace kadrell
