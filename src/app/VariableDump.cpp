#include "app/VariableDump.h"

#include <cstdio>
#include <fstream>
#include <map>

#include "core/Encoding.h"
#include "data/variables/CKadrellVariables.h"

namespace kadrell {

namespace {

void appendJsonString(std::string& out, const std::string& text) {
    out.push_back('"');
    for (unsigned char c : text) {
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
