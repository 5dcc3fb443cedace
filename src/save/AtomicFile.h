#pragma once
// Replacing a file so that a crash, a kill or a full disk never leaves it half written: the
// bytes go to a temporary file in the same folder, which is flushed to the disk and then
// renamed over the old file, and the folder is synced so the rename itself survives.
#include <cstddef>
#include <string>

#include "core/Encoding.h"

namespace kadrell {

// `path` is an engine path (relative to the current folder, `\` separators); missing folders
// are created. True on failure, with the reason in `error`; the old file is then untouched.
bool writeFileAtomically(const std::string& path, TextEncoding encoding, const void* data,
                         std::size_t size, std::string& error);

} // namespace kadrell
