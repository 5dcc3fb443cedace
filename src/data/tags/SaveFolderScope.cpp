/*
 * Changes the process's current folder for the life of the scope. Construction enters the save
 * folder. Destruction goes back to the game folder or, when that cannot be entered, to the folder
 * the scope started in.
 */
#include "data/tags/SaveFolderScope.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "data/file/HostFileSystem.h"

namespace kadrell {

CSaveFolderScope::CSaveFolderScope() {
    // Opened before any change so the destructor can fchdir back. It is -1 when the open fails,
    // which only removes that fallback.
    m_previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const std::string saveFolder = CDynamicVariables::instance().getString("SaveDataPath");
    // A false return from SetCurrentDir is taken as success. An empty path counts as not entered.
    m_entered = !saveFolder.empty() && !SetCurrentDir(saveFolder, engineEncoding());
}

CSaveFolderScope::~CSaveFolderScope() {
    if (m_entered) {
        const std::string gameFolder = CDynamicVariables::instance().getString("GameDataPath");
        // Never stay in the save folder: a later relative name would miss the game's files.
        if ((gameFolder.empty() || SetCurrentDir(gameFolder, engineEncoding())) && m_previous >= 0) {
            [[maybe_unused]] const int ignored = ::fchdir(m_previous);
        }
    }
    if (m_previous >= 0) ::close(m_previous);
}

} // namespace kadrell
