/*
 * Copies the [WINDOWS] section of system.ini into the settings store. The key table gives each
 * key's store name, kind and default; loadSystemIni converts each value by its kind and then sets
 * the engine encoding from the stored charset. The ini text is parsed with the encoding that was
 * current before the call, since the charset takes effect only at the end.
 */
#include "app/SystemIni.h"

#include <algorithm>
#include <cctype>

#include "core/CDynamicVariables.h"
#include "core/CIni.h"
#include "core/IntegerReading.h"
#include "data/file/CPackFile.h"

namespace kadrell {

namespace {

using Kind = SystemIniKey::Kind;

// Defaults are strings so they pass through the same conversion as values read from the file;
// SAVEPATH_CSIDL's "-1" becomes the integer -1.
constexpr SystemIniKey kSystemIniKeys[] = {
    {"WIDTH", "ini.Width", Kind::Int, "800"},
    {"HEIGHT", "ini.Height", Kind::Int, "600"},
    {"SIDECUT", "ini.SideCut", Kind::Bool, "0"},
    {"SIDE_PICTURE", "ini.SidePicture", Kind::String, ""},
    {"SURFACE_CACHE_SIZE", "ini.SurfaceCacheSize", Kind::Int, "0"},
    {"FONT_CACHE_SIZE", "ini.FontCacheSize", Kind::Int, "0"},
    {"POWER_SAVING", "ini.PowerSaving", Kind::Int, "0"},
    {"BOOT", "ini.Boot", Kind::String, "main.iet"},
    {"CHARSET", "ini.Charset", Kind::UpperString, "SHIFT_JIS"},
    {"LANGUAGE", "ini.Language", Kind::String, ""},
    {"NO_SAVE", "ini.NoSave", Kind::Bool, "0"},
    {"ROLLBACK", "ini.Rollback", Kind::Int, "0"},
    {"DEBUG_MODE", "ini.DebugMode", Kind::Int, "0"},
    {"DEBUG_LEVEL", "ini.DebugLevel", Kind::Int, "0"},
    {"LOG_LANGUAGE", "ini.LogLanguage", Kind::UpperString, ""},
    {"SCREEN_SAVER", "ini.ScreenSaver", Kind::Bool, "0"},
    {"SCREEN_SAVER_TITLE", "ini.ScreenSaverTitle", Kind::String, ""},
    {"SAVEPATH", "ini.SavePath", Kind::String, ""},
    {"SAVEPATH_CSIDL", "ini.SavePathCSIDL", Kind::Int, "-1"},
    {"FRAMELESS", "ini.Frameless", Kind::Bool, "0"},
    {"RESIZABLE", "ini.Resizable", Kind::Bool, "0"},
    {"FIXED_ASPECT_RATIO", "ini.FixedAspectRatio", Kind::Bool, "0"},
    {"FORCE_SOFTWARE_RENDER", "ini.ForceSoftwareRender", Kind::Bool, "0"},
    {"PREVENT_MULTIPLE_PROCESS", "ini.PreventMultipleProcess", Kind::String, ""},
};

} // namespace

std::span<const SystemIniKey> systemIniKeys() {
    return kSystemIniKeys;
}

void loadSystemIni(CDynamicVariables& settings) {
    CIni ini(engineEncoding());
    CKadrellPackFile file;
    // Open returns false on success; when the file is missing or cannot be opened, the ini stays
    // empty and every key takes its default.
    if (!file.Open("system.ini")) {
        const std::vector<uint8_t> bytes = file.ReadAll();
        ini.parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    for (const SystemIniKey& key : kSystemIniKeys) {
        // The default applies when the key is absent or empty.
        const std::string value = ini.getString("WINDOWS", key.iniName, key.fallback);
        switch (key.kind) {
        // Any nonzero integer is true, so "2" counts as true.
        case Kind::Bool: settings.setBool(key.storeName, readInteger(value) != 0); break;
        case Kind::Int: settings.setInt(key.storeName, readInteger(value)); break;
        case Kind::String: settings.setString(key.storeName, value); break;
        // Each character goes through unsigned char because toupper on a negative char is
        // undefined.
        case Kind::UpperString: {
            std::string upper = value;
            std::transform(upper.begin(), upper.end(), upper.begin(),
                           [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
            settings.setString(key.storeName, upper);
            break;
        }
        }
    }
    // The comparison is on the upper-cased value, so "utf-8" also selects UTF-8; any other value,
    // "UTF8" included, selects Shift_JIS.
    setEngineEncoding(settings.getString("ini.Charset") == "UTF-8" ? TextEncoding::Utf8
                                                                    : TextEncoding::ShiftJis);
}

} // namespace kadrell
