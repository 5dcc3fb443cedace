#include "net/tags/NetTags.h"

#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "net/CRemoteSave.h"
#include "net/tags/CKadrellHttp.h"
#include "script/CKadrell.h"

namespace kadrell {

void bindNetTags(CKadrell& engine) {
    auto service = std::make_unique<CKadrellHttp>(engine);
    CKadrellHttp* http = service.get();
    engine.services().http = std::move(service);
    // The engine owns the service for its whole life, so the handlers may keep a pointer.
    const auto request = [http](CScriptBlock& block, bool) { http->runTag(block); };
    engine.tags().bind("httpget", request);
    engine.tags().bind("httppost", request);

    engine.tags().bind("unison", [&engine](CScriptBlock& block, bool quiet) {
        if (quiet) return;
        CRemoteSaveRequest request;
        request.file = block.get("file");
        request.server = block.get("server");
        request.appname = block.get("appname");
        request.id = block.get("id");
        request.pass = block.get("pass");
        request.saveFolder = CDynamicVariables::instance().getString("SaveDataPath");
        const std::string result = Synchronise(request);
        if (result.empty()) return;
        engine.logBlockError(1, block, toUtf8(result, engineEncoding()));
        engine.variables().SetString("s.result", result);
    });
}

} // namespace kadrell
