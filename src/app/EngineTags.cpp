#include "app/EngineTags.h"

#include <memory>

#include "data/tags/FileTag.h"
#include "data/tags/VarTag.h"
#include "input/CKadrellInput.h"
#include "input/CKadrellKeyConfig.h"
#include "input/tags/InputTags.h"
#include "script/CKadrell.h"

namespace kadrell {

void bindSubsystemTags(CKadrell& engine) {
    const TagErrorSink blockError = [&engine](const CScriptBlock& block, std::string_view message) {
        engine.logBlockError(1, block, message);
    };
    auto var = std::make_shared<CVarTag>(engine.variables(), engine.random(), blockError);
    engine.tags().bind("var", [var](CScriptBlock& block, bool) { var->run(block); });
    auto file = std::make_shared<CFileTag>(blockError);
    engine.tags().bind("file", [file](CScriptBlock& block, bool) { file->run(block); });

    engine.tags().bind("keyconfig", [&engine, blockError](CScriptBlock& block, bool) {
        runKeyConfigTag(block, engine.keyConfig(), blockError);
    });
    engine.tags().bind("mouse", [&engine](CScriptBlock& block, bool) {
        runMouseTag(block, engine.input(), engine.cursor(), engine.cursorState(), engine.now());
    });
}

} // namespace kadrell
