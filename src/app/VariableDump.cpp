#include "app/VariableDump.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string_view>

#include "core/Encoding.h"
#include "data/variables/CKadrellVariables.h"

namespace kadrell {

namespace {

// Length of the well-formed UTF-8 character at text[pos], or 0 when it is broken; then `bad`
// is the length of its broken start (at least 1), which one U+FFFD replaces.
std::size_t utf8CharacterAt(std::string_view text, std::size_t pos, std::size_t& bad) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;  // overlong
        if (lead == 0xF4) high = 0x8F; // above U+10FFFF
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0;
        if (byte < (i == 1 ? low : 0x80) || byte > (i == 1 ? high : 0xBF)) {
            bad = i;
            return 0;
        }
    }
    return length;
}

// Names and values may hold bytes that are not UTF-8 (a damaged system.dat, binary data put
// into a variable): each broken sequence becomes U+FFFD, so the file stays JSON.
void appendJsonString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (std::size_t pos = 0; pos < text.size();) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c >= 0x80) {
            std::size_t bad = 0;
            const std::size_t length = utf8CharacterAt(text, pos, bad);
            out += length ? text.substr(pos, length) : "\xEF\xBF\xBD";
            pos += length ? length : bad;
            continue;
        }
        ++pos;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

} // namespace

std::string variablesAsJson(const CKadrellVariables& variables) {
    std::map<std::string, std::string> all;
    variables.ListVariables(all);
    const TextEncoding encoding = engineEncoding();
    std::string json = "{";
    for (const auto& [name, value] : all) {
        json += json.size() > 1 ? ",\n  " : "\n  ";
        appendJsonString(json, toUtf8(name, encoding));
        json += ": ";
        appendJsonString(json, toUtf8(value, encoding));
    }
    json += all.empty() ? "}\n" : "\n}\n";
    return json;
}

bool dumpVariables(const CKadrellVariables& variables, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << variablesAsJson(variables);
    return !out;
}

} // namespace kadrell
