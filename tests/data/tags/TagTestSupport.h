#pragma once
// Shared pieces of the var and file tag tests: blocks from attribute lists, a recording error
// sink, and the engine encoding set for one test.
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/Encoding.h"
#include "script/TagErrorSink.h"
#include "script/CScriptBlock.h"

namespace kadrell::test {

using AttributeList = std::vector<std::pair<std::string, std::string>>;

inline CScriptBlock makeBlock(const std::string& tag, const AttributeList& attributes) {
    CScriptBlock block(tag, 1);
    for (const auto& [key, value] : attributes) block.set(key, value);
    return block;
}

struct RecordedErrors {
    std::vector<std::string> messages;
    TagErrorSink sink() {
        return [this](const CScriptBlock&, std::string_view message) { messages.emplace_back(message); };
    }
};

class EngineEncodingScope {
public:
    explicit EngineEncodingScope(TextEncoding encoding) : m_previous(engineEncoding()) {
        setEngineEncoding(encoding);
    }
    ~EngineEncodingScope() { setEngineEncoding(m_previous); }
    EngineEncodingScope(const EngineEncodingScope&) = delete;
    EngineEncodingScope& operator=(const EngineEncodingScope&) = delete;

private:
    TextEncoding m_previous;
};

inline std::string sjis(std::string_view utf8) { return fromUtf8(utf8, TextEncoding::ShiftJis); }

} // namespace kadrell::test
