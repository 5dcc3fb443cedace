#pragma once
// Where engine paths meet the Linux file system. Engine paths use `\` and the engine encoding;
// the host gets UTF-8 with `/`. Games are authored on case-insensitive file systems, so a name
// that is not found as written is matched case-insensitively folder by folder.
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "core/Encoding.h"

namespace kadrell {

using FileHandle = std::shared_ptr<std::FILE>;

// The engine path as a host path: converted to UTF-8, every `\` turned into `/`.
std::string hostPath(std::string_view enginePath, TextEncoding encoding);

// `path` with every leading component that exists under another ASCII case spelled as it is
// on disk; the components from the first one not found on are kept as written.
std::string resolveHostPathCase(const std::string& path);

// Opens an engine path for binary reading; null when it cannot be opened.
FileHandle openForReading(std::string_view enginePath, TextEncoding encoding);

// Creates every missing folder of the path, then opens the file for binary writing.
// Returns true on failure (the engine's convention for open operations).
bool CreateFileForWrite(const std::string& path, TextEncoding encoding,
                        FileHandle* stream = nullptr);
int RemoveFile(const std::string& path, TextEncoding encoding);
bool SetCurrentDir(const std::string& path, TextEncoding encoding); // true on failure

} // namespace kadrell
