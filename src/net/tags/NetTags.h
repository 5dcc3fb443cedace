#pragma once
// Binds the network tags (httpget, httppost, unison) and installs the engine's HTTP service.
namespace kadrell {

class CKadrell;

void bindNetTags(CKadrell& engine);

} // namespace kadrell
