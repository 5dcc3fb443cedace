#include "net/tags/NetTags.h"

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

    engine.tags().bind("unison", [http](CScriptBlock& block, bool quiet) {
        if (!quiet) http->runUnisonTag(block);
    });
}

} // namespace kadrell
