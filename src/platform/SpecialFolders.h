#pragma once
// Windows shell special folders (CSIDL numbers in system.ini) mapped to XDG folders.
#include <string>

namespace kadrell {

// The folder for a CSIDL number, without a trailing slash:
//   0, 16 (desktop)                      $XDG_DESKTOP_DIR or ~/Desktop
//   5, 46 (documents)                    $XDG_DOCUMENTS_DIR or ~/Documents
//   13 music, 14 videos, 39 pictures     $XDG_MUSIC_DIR, $XDG_VIDEOS_DIR, $XDG_PICTURES_DIR
//   40 (profile)                         $HOME
//   everything else (26, 28, 35 app data and the rest)  $XDG_DATA_HOME or ~/.local/share
std::string specialFolderPath(int csidl);

} // namespace kadrell
