/*
 * Keeps a script block's attributes in a vector sorted by key, so lookup, insertion and removal
 * all go through one binary search and a key never appears twice. The source text is held through
 * a shared pointer and left unset when blank. toString builds a length-bounded printable form with
 * secret values masked. save writes the name, the attribute pairs, the line and the source under
 * serializer field numbers, and load reads them back, re-sorting and de-duplicating whatever pairs
 * it gets.
 */
#include "script/CScriptBlock.h"

#include <algorithm>

#include "core/Encoding.h"
#include "data/serial/CSerializer.h"

namespace kadrell {

// The binary search relies on m_attributes being sorted by key; set and setAttributes keep that
// order.
CScriptBlock::Attributes::const_iterator CScriptBlock::lowerBound(std::string_view key) const {
    return std::lower_bound(m_attributes.begin(), m_attributes.end(), key,
                            [](const Attribute& a, std::string_view k) { return a.first < k; });
}

const std::string& CScriptBlock::source() const {
    static const std::string kNone;
    // An unset source reads as an empty string, the same as blank text passed to setSource, so
    // operator== treats the two alike.
    return m_source ? *m_source : kNone;
}

void CScriptBlock::setSource(std::string source) {
    if (source.empty()) {
        m_source.reset();
    } else {
        m_source = std::make_shared<const std::string>(std::move(source));
    }
}

bool CScriptBlock::operator==(const CScriptBlock& other) const {
    return m_name == other.m_name && m_line == other.m_line &&
           m_attributes == other.m_attributes && source() == other.source();
}

const std::string* CScriptBlock::find(std::string_view key) const {
    const auto it = lowerBound(key);
    return it != m_attributes.end() && it->first == key ? &it->second : nullptr;
}

std::string* CScriptBlock::find(std::string_view key) {
    // The object is non-const here, so the pointer from the const lookup may be written through.
    return const_cast<std::string*>(std::as_const(*this).find(key));
}

const std::string& CScriptBlock::get(std::string_view key) const {
    static const std::string kEmpty;
    const std::string* value = find(key);
    // A missing key gives a static empty string, so callers cannot tell an absent attribute from
    // an empty one.
    return value ? *value : kEmpty;
}

std::string& CScriptBlock::set(std::string_view key, std::string value) {
    // Attributes mostly arrive in order (binary scripts, positional values): append fast.
    if (m_attributes.empty() || m_attributes.back().first < key) {
        // With keys a and c, setting d appends here; setting b falls through to the binary search
        // and is inserted between them.
        return m_attributes.emplace_back(std::string(key), std::move(value)).second;
    }
    const auto position = m_attributes.begin() + (lowerBound(key) - m_attributes.cbegin());
    // An existing key is overwritten in place, which keeps keys unique.
    if (position->first == key) {
        position->second = std::move(value);
        return position->second;
    }
    return m_attributes.emplace(position, std::string(key), std::move(value))->second;
}

void CScriptBlock::setAttributes(Attributes attributes) {
    const auto byName = [](const Attribute& a, const Attribute& b) { return a.first < b.first; };
    const auto unordered = [](const Attribute& a, const Attribute& b) { return !(a.first < b.first); };
    // Sorts only when some neighbour is not strictly greater, meaning a pair is out of order or a
    // key is repeated.
    if (std::adjacent_find(attributes.begin(), attributes.end(), unordered) != attributes.end()) {
        // A stable sort keeps repeated keys in input order, so the loop keeps the last of each:
        // (b,1),(a,2),(b,3) becomes (a,2),(b,3).
        std::stable_sort(attributes.begin(), attributes.end(), byName);
        auto out = attributes.begin();
        for (auto it = attributes.begin(); it != attributes.end();) {
            auto last = it;
            while (last + 1 != attributes.end() && (last + 1)->first == it->first) ++last;
            if (out != last) *out = std::move(*last);
            ++out;
            it = last + 1;
        }
        attributes.erase(out, attributes.end());
    }
    m_attributes = std::move(attributes);
}

bool CScriptBlock::erase(std::string_view key) {
    const auto it = lowerBound(key);
    if (it == m_attributes.end() || it->first != key) return false;
    m_attributes.erase(it);
    return true;
}

std::string CScriptBlock::toString(std::size_t limit) const {
    std::string text = "[" + m_name;
    for (const auto& [key, value] : m_attributes) {
        const std::string_view shown = isSecret(key) ? std::string_view(kMaskedValue) : std::string_view(value);
        text += ' ';
        text += key;
        text += "=\"";
        text += shown.substr(0, limit); // never more copied than can be kept
        text += '"';
        // Once past the limit, no more attributes are added; the text is cut below anyway.
        if (text.size() > limit) break;
    }
    text += ']';
    if (text.size() <= limit) return text;
    // Leaves room for "...": with a limit of 10, at most 7 bytes are kept.
    const std::size_t room = limit > 3 ? limit - 3 : 0;
    std::size_t end = 0;
    while (end < room) {
        // Steps over whole characters of the engine encoding, so a multibyte character is never
        // split at the cut.
        const std::size_t step = characterLength(engineEncoding(), static_cast<unsigned char>(text[end]));
        if (end + step > room) break;
        end += step;
    }
    text.resize(end);
    return text + "...";
}

} // namespace kadrell

namespace kadrell {

void CScriptBlock::save(CSerializer& serializer) const {
    serializer.putString(1, m_name);
    serializer.putU32(2, static_cast<uint32_t>(m_attributes.size()));
    for (const auto& [key, value] : m_attributes) {
        serializer.putString(0, key);
        serializer.putString(0, value);
    }
    serializer.putInt(3, m_line);
    serializer.putString(4, source());
}

void CScriptBlock::load(CSerializer& serializer) {
    serializer.getString(1, m_name);
    uint32_t count = 0;
    // Stops at the first pair that fails to read and keeps the pairs read so far.
    if (serializer.getCount(2, count)) {
        Attributes attributes;
        for (uint32_t i = 0; i < count; ++i) {
            Attribute attribute;
            if (!serializer.getString(0, attribute.first) || !serializer.getString(0, attribute.second)) break;
            attributes.push_back(std::move(attribute));
        }
        setAttributes(std::move(attributes));
    }
    serializer.getInt(3, m_line);
    std::string from;
    // A missing or empty source leaves the block's current source as it was.
    if (serializer.getString(4, from) && !from.empty()) setSource(std::move(from));
}

} // namespace kadrell
