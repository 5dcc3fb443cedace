#pragma once
// The `var` tag: stores a text, or runs one of the engine's small string, date and file
// functions selected by `system`, writing the results into variables.
#include <ctime>
#include <functional>
#include <string>

#include "core/CEngineRandom.h"
#include "script/TagErrorSink.h"
#include "data/variables/CKadrellVariables.h"
#include "script/CScriptBlock.h"

namespace kadrell {

// Answers the `system` values that ask about the running engine (screen, layers, sounds ...);
// returns true when it knew the value.
using EngineQuery = std::function<bool(const std::string& system, const CScriptBlock& block)>;

// The time the date queries answer, in seconds since 1970. Empty: the host's clock, read in the
// local time zone. Set: a virtual clock (--date, headless runs), read in UTC so that a run gives
// the same dates on every machine.
using VirtualClock = std::function<std::time_t()>;

class CVarTag {
public:
    CVarTag(CKadrellVariables& variables, CEngineRandom& random, TagErrorSink errors,
            EngineQuery query = {}, VirtualClock clock = {});

    void run(const CScriptBlock& block);

private:
    using Function = void (CVarTag::*)(const CScriptBlock& block, const std::string& name);
    static Function functionFor(const std::string& system);

    void fail(const CScriptBlock& block, std::string_view utf8Message) const;
    // SetString, reporting a text longer than a variable may hold as the tag's error.
    void store(const CScriptBlock& block, const std::string& name, std::string_view text);
    void failTooLong(const CScriptBlock& block) const;
    std::time_t now() const;

    void varExist(const CScriptBlock& block, const std::string& name);
    void erase(const CScriptBlock& block, const std::string& name);
    void array(const CScriptBlock& block, const std::string& name);
    void random(const CScriptBlock& block, const std::string& name);
    void length(const CScriptBlock& block, const std::string& name);
    void find(const CScriptBlock& block, const std::string& name);
    void substr(const CScriptBlock& block, const std::string& name);
    void implode(const CScriptBlock& block, const std::string& name);
    void explode(const CScriptBlock& block, const std::string& name);
    void convertEncoding(const CScriptBlock& block, const std::string& name);
    void toUtf8(const CScriptBlock& block, const std::string& name);
    void toSjis(const CScriptBlock& block, const std::string& name);
    void characterReferenceToUtf8(const CScriptBlock& block, const std::string& name);
    void urlEncode(const CScriptBlock& block, const std::string& name);
    void urlDecode(const CScriptBlock& block, const std::string& name);
    void base64(const CScriptBlock& block, const std::string& name);
    void hmacSha1Base64(const CScriptBlock& block, const std::string& name);
    void date(const CScriptBlock& block, const std::string& name);
    void unixTime(const CScriptBlock& block, const std::string& name);
    void os(const CScriptBlock& block, const std::string& name);
    void fileExists(const CScriptBlock& block, const std::string& name);
    void fileUpdateTime(const CScriptBlock& block, const std::string& name);
    void fileCrc(const CScriptBlock& block, const std::string& name);
    void exeParameters(const CScriptBlock& block, const std::string& name);

    CKadrellVariables& m_variables;
    CEngineRandom& m_random;
    TagErrorSink m_errors;
    EngineQuery m_query;
    VirtualClock m_clock;
};

} // namespace kadrell
