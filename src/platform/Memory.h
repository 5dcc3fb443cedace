#pragma once
// How the process asks the C library for memory.

namespace kadrell {

// Keeps large blocks (pictures, glyph atlases, sound buffers) in mappings of their own, so the
// memory of a freed picture goes back to the system. Call once, before the engine starts.
void keepLargeBlocksInOwnMappings();

} // namespace kadrell
