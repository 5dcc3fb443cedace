#pragma once
// Rollback: the engine state at the last page starts, kept in memory, so that a player can
// step back a few pages (to read a scene again with its pictures and music, or to undo a
// choice clicked too fast) and go on from there.
//
// A snapshot is the in-memory slot of the moment (a few kB, no picture data). System ("s.")
// and global ("g.") variables are the player's, not the story's: a rollback leaves them, and
// the temporaries ("t.") too. The state of the current page start is kept apart from the
// ring of earlier ones, so `steps` is exactly the number of pages a player can go back.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "data/file/CMemory.h"
#include "media/tags/CKadrellSound.h"

namespace kadrell {

class CKadrell;
class CSaveService;

class CRollback {
public:
    // More would only eat memory: a thousand pages is far beyond what a player steps back.
    static constexpr int kMaxSteps = 1000;

    // `steps` is how many earlier page starts to keep (0: rollback is off). The sound may be
    // null (no music to put back where it was).
    CRollback(CKadrell& engine, CSaveService& save, CKadrellSound* sound, int steps);

    bool enabled() const { return m_limit > 0; }
    // How many page starts a rollback can go back to.
    std::size_t size() const { return m_earlier.size(); }
    // The bytes the snapshots hold.
    std::size_t bytes() const;

    // A page starts: its state becomes the current page start, the previous one joins the
    // ring (the oldest leaves it beyond the limit).
    void pageStarted();
    // Goes back `steps` page starts (fewer when fewer are kept); false, logged, when nothing
    // was kept or the engine is in a state a rollback must not cut into (a transition, a
    // movie, the backlog, a dialog, text input, a request).
    bool rollBack(int steps);
    // The story starts over (a load, a reset, the end): the pages kept belong to another one.
    void clear();
    // Publishes s.rollback.size (also after the system file brought an old value back).
    void publishSize();

private:
    // The slot of the moment, and where the music was: a slot replays the music from its start.
    struct Snapshot {
        CMemory state;
        std::optional<CKadrellSound::MusicPlace> music;
    };

    // Why the engine cannot go back now; empty when it can.
    std::string busyWith() const;

    CKadrell& m_engine;
    CSaveService& m_save;
    CKadrellSound* m_sound;
    std::size_t m_limit;
    std::deque<Snapshot> m_earlier;
    Snapshot m_current;
};

} // namespace kadrell
