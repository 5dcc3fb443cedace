#pragma once
// Turns the path of a request into the name of a file inside the debug server's document
// root, refusing every path that could reach a file outside it.
#include <optional>
#include <string>

namespace kadrell {

// Percent escapes become bytes and '+' a space; a '%' without two hex digits stays as it is.
std::string urlDecode(const std::string& text);

// The engine path of the file `requestPath` names under `root`: the query is dropped, the
// rest URL-decoded, "" and a trailing '/' get "index.html". Nothing when the decoded path
// holds "..", a backslash, a colon (drive letters, magic aliases) or a control character;
// empty segments are dropped, so "//etc" stays inside the root too.
std::optional<std::string> documentFile(const std::string& root, const std::string& requestPath);

} // namespace kadrell
