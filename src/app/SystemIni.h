#pragma once
// system.ini: every [WINDOWS] key copied into the settings store under its ini.* name.
#include <span>

namespace kadrell {

class CDynamicVariables;

struct SystemIniKey {
    enum class Kind { Bool, Int, String, UpperString };
    const char* iniName;
    const char* storeName;
    Kind kind;
    const char* fallback; // used when the key is absent or empty
};

// Every key the engine reads from [WINDOWS], in the order it reads them.
std::span<const SystemIniKey> systemIniKeys();

// Reads "system.ini" through the archive layer (a missing file leaves every default) and sets
// the engine text encoding from ini.Charset.
void loadSystemIni(CDynamicVariables& settings);

} // namespace kadrell
