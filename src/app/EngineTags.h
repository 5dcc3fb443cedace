#pragma once
// Binds the tags of the subsystems (variables, files, input) to the engine's registry.
namespace kadrell {

class CKadrell;

void bindSubsystemTags(CKadrell& engine);

} // namespace kadrell
