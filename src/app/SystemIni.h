#pragma once
// system.ini: every [WINDOWS] key copied into the settings store under its ini.* name.
namespace kadrell {

class CDynamicVariables;

// Reads "system.ini" through the archive layer (a missing file leaves every default) and sets
// the engine text encoding from ini.Charset.
void loadSystemIni(CDynamicVariables& settings);

} // namespace kadrell
