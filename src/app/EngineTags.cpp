/*
 * Registers the var, file, keyconfig and mouse tags on the engine's tag registry, then the network
 * tags. Each handler is a lambda that either holds its tag object or reads the engine when it
 * runs. The var tag gets the engine's variables and random source, an error sink that logs the
 * block at level 1, a chain of query sources and an optional virtual clock. The engine is captured
 * by reference, so it must outlive its registry's handlers.
 */
#include "app/EngineTags.h"

#include <algorithm>
#include <memory>

#include "app/CEngineQuerySource.h"
#include "data/tags/FileTag.h"
#include "data/tags/MessageQueries.h"
#include "data/tags/VarTag.h"
#include "input/CKadrellInput.h"
#include "input/CKadrellKeyConfig.h"
#include "input/tags/InputTags.h"
#include "net/tags/NetTags.h"
#include "script/CKadrell.h"
#include "text/tags/BacklogQueries.h"

namespace kadrell {

void bindSubsystemTags(CKadrell& engine, std::optional<VirtualDate> date) {
    const TagErrorSink blockError = [&engine](const CScriptBlock& block, std::string_view message) {
        engine.logBlockError(1, block, message);
    };
    VirtualClock clock;
    if (date)
        clock = [&engine, date = *date] {
            // Before the first frame the clock still reads 0: that is the start too.
            const auto elapsed = static_cast<int32_t>(engine.now() - date.startClock);
            return date.start + std::max<int32_t>(elapsed, 0) / 1000;
        };
    // Asked when the query runs: the text service is installed after the tags are bound.
    auto engineQueries = std::make_shared<CEngineQuerySource>(engine);
    // The three query sources are tried in turn; the first that returns true answers, and the rest
    // are skipped.
    const EngineQuery query = [&engine, engineQueries](const std::string& system, const CScriptBlock& block) {
        return runMessageQuery(*engine.services().text, engine.variables(), system, block) ||
               runEngineQuery(*engineQueries, engine.variables(), system, block) ||
               runBacklogQuery(engine, system, block);
    };
    auto var = std::make_shared<CVarTag>(engine.variables(), engine.random(), blockError, query, clock);
    // Each lambda holds its shared tag, which keeps the tag alive as long as the binding; the
    // second argument is ignored.
    engine.tags().bind("var", [var](CScriptBlock& block, bool) { var->run(block); });
    auto file = std::make_shared<CFileTag>(blockError);
    engine.tags().bind("file", [file](CScriptBlock& block, bool) { file->run(block); });

    engine.tags().bind("keyconfig", [&engine, blockError](CScriptBlock& block, bool) {
        runKeyConfigTag(block, engine.keyConfig(), blockError);
    });
    engine.tags().bind("mouse", [&engine](CScriptBlock& block, bool) {
        runMouseTag(block, engine.input(), engine.cursor(), engine.cursorState(), engine.now());
    });
    bindNetTags(engine);
}

} // namespace kadrell
