/*
 * Maps a CSIDL number to a folder, taking an XDG variable when it holds an absolute path and
 * otherwise a folder under the home.
 */
#include "platform/SpecialFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace kadrell {

namespace {

std::string homeFolder() {
    // HOME wins when set and not empty, then the password database, then /tmp.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir) return user->pw_dir;
    return "/tmp";
}

std::string fromEnvironment(const char* variable, const char* fallbackUnderHome) {
    // A relative or empty value is ignored; with XDG_MUSIC_DIR unset and HOME /home/p, music gives
    // /home/p/Music.
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    return homeFolder() + "/" + fallbackUnderHome;
}

} // namespace

std::string specialFolderPath(int csidl) {
    switch (csidl) {
    case 0:
    case 16: return fromEnvironment("XDG_DESKTOP_DIR", "Desktop");
    case 5:
    case 46: return fromEnvironment("XDG_DOCUMENTS_DIR", "Documents");
    case 13: return fromEnvironment("XDG_MUSIC_DIR", "Music");
    case 14: return fromEnvironment("XDG_VIDEOS_DIR", "Videos");
    case 39: return fromEnvironment("XDG_PICTURES_DIR", "Pictures");
    case 40: return homeFolder();
    default: return fromEnvironment("XDG_DATA_HOME", ".local/share");
    }
}

} // namespace kadrell
