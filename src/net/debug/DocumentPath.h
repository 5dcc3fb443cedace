#pragma once
// Turns the path of a request into the name of a file inside the debug server's document
// root, refusing every path that could reach a file outside it.
#include <optional>
#include <string>

namespace kadrell {

// Percent escapes become bytes and '+' a space; a '%' without two hex digits stays as it is.
std::string urlDecode(const std::string& text);

// The engine path, relative to the document root, of the file `requestPath` names: the query
// is dropped, the rest URL-decoded, "" and a trailing '/' get "index.html". Nothing when the
// decoded path holds "..", a backslash, a colon (drive letters, magic aliases) or a control
// character; empty segments are dropped, so "//etc" stays inside the root too.
std::optional<std::string> documentPath(const std::string& requestPath);

// The engine path of `relative` under the folder `root` (the game folder when empty).
std::string underRoot(const std::string& root, const std::string& relative);

// Whether the file `hostFile` really lies inside the folder `hostRoot` once every symbolic
// link in either path is followed; false when either does not exist.
bool liesInside(const std::string& hostRoot, const std::string& hostFile);

} // namespace kadrell
