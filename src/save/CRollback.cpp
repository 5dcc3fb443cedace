#include "save/CRollback.h"

#include <algorithm>
#include <vector>

#include "data/variables/CVariant.h"
#include "save/CSaveService.h"
#include "script/CKadrell.h"

namespace kadrell {

namespace {

// A copy sized to the stream: the serializer's buffer is sized for the largest slot yet.
CMemory exactCopy(const CMemory& stream) {
    return CMemory(std::vector<uint8_t>(stream.data(), stream.data() + stream.size()));
}

// What a position waits in that a rollback must not cut into; null when it may.
const char* busyStatus(const CKadrell::CCaret& caret) {
    switch (caret.status) {
    case CKadrell::TransitionWait: return "a transition";
    case CKadrell::VideoWait: return "a movie";
    case CKadrell::Hidden: return "the hidden message window";
    case CKadrell::Backlog: return "the backlog";
    case CKadrell::HttpWait: return "a network request";
    case CKadrell::DialogWait: return "a dialog";
    case CKadrell::Frozen: return "a load";
    case CKadrell::Exit: return "the end of the game";
    // A wait that only its tag's own work ends: text input, a sync tween.
    case CKadrell::Waiting: return caret.waiting() ? nullptr : "text input or a tween";
    default: return nullptr;
    }
}

struct Temporary {
    std::string name;
    CVariant value;
};

} // namespace

CRollback::CRollback(CKadrell& engine, CSaveService& save, CKadrellSound* sound, int steps)
    : m_engine(engine), m_save(save), m_sound(sound),
      m_limit(static_cast<std::size_t>(std::clamp(steps, 0, kMaxSteps))) {}

std::size_t CRollback::bytes() const {
    std::size_t total = m_current.state.size();
    for (const Snapshot& snapshot : m_earlier) total += snapshot.state.size();
    return total;
}

void CRollback::publishSize() {
    // A game without rollback gets no variable of it.
    if (!enabled()) return;
    m_engine.variables().SetInt("s.rollback.size", static_cast<int32_t>(m_earlier.size()));
}

void CRollback::clear() {
    m_earlier.clear();
    m_current = {};
    publishSize();
}

void CRollback::pageStarted() {
    if (!enabled()) return;
    if (!m_current.state.empty()) m_earlier.push_back(std::move(m_current));
    while (m_earlier.size() > m_limit) m_earlier.pop_front();
    m_current = {exactCopy(m_save.saveToMemory()), m_sound ? m_sound->musicPlace() : std::nullopt};
    publishSize();
}

std::string CRollback::busyWith() const {
    if (const char* busy = busyStatus(m_engine.caret())) return busy;
    // A handler (a button, a key) runs above the position it interrupted.
    for (const CKadrell::CCaret& caret : m_engine.callStack())
        if (const char* busy = busyStatus(caret)) return busy;
    return {};
}

bool CRollback::rollBack(int steps) {
    // The click on a "back" button is the frame's decide too: whether or not the engine goes
    // back, it must not also read on.
    m_engine.consumeDecide();
    if (m_earlier.empty()) {
        m_engine.log(1, "rollback: no earlier page is kept");
        return false;
    }
    if (const std::string busy = busyWith(); !busy.empty()) {
        m_engine.log(1, "rollback: refused during " + busy);
        return false;
    }
    const std::size_t back = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(steps, 1)), 1,
                                                      m_earlier.size());
    // Temporaries are never saved: they stay as they are.
    std::vector<Temporary> temporaries;
    m_engine.variables().ForEachSorted([&temporaries](const std::string& name, const CVariant& value) {
        if (name.starts_with("t.")) temporaries.push_back({name, value});
    });
    Snapshot target = m_earlier[m_earlier.size() - back];
    if (m_save.restoreFromMemory(target.state)) {
        // The snapshot could not be read back; the game is as it was.
        m_engine.log(1, "rollback: the kept page could not be restored");
        return false;
    }
    if (m_sound && target.music) m_sound->resumeMusicAt(*target.music);
    for (const Temporary& temporary : temporaries) {
        if (temporary.value.IsString())
            m_engine.variables().SetString(temporary.name, temporary.value.GetString());
        else
            m_engine.variables().SetInt(temporary.name, temporary.value.GetInt());
    }
    // The pages after the target are gone: going on may take another road.
    m_earlier.erase(m_earlier.end() - static_cast<std::ptrdiff_t>(back), m_earlier.end());
    m_current = std::move(target);
    publishSize();
    return true;
}

} // namespace kadrell
