#pragma once
// Makes the save folder ("SaveDataPath") the current folder for a scope, so relative names
// reach the player's save files, and makes the game folder ("GameDataPath") current again at
// its end, whichever way the scope is left.
namespace kadrell {

class CSaveFolderScope {
public:
    CSaveFolderScope();
    ~CSaveFolderScope();
    CSaveFolderScope(const CSaveFolderScope&) = delete;
    CSaveFolderScope& operator=(const CSaveFolderScope&) = delete;

    // False when the save folder could not be entered; the current folder is then unchanged.
    bool entered() const { return m_entered; }

private:
    int m_previous = -1; // the folder we came from, in case the game folder cannot be entered
    bool m_entered = false;
};

} // namespace kadrell
