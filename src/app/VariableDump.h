#pragma once
// Writes every variable of the store (local frames excluded) as a JSON object name -> text,
// converted from the engine encoding to UTF-8. True on failure.
#include <string>

namespace kadrell {

class CKadrellVariables;

std::string variablesAsJson(const CKadrellVariables& variables);
bool dumpVariables(const CKadrellVariables& variables, const std::string& path);

} // namespace kadrell
