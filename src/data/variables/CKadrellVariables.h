#pragma once
// The engine's variable store. Names carry their scope as a prefix: "s." system variables
// (kept in system.dat), "g." globals shared by every save (saveg.dat), "t." temporaries
// (never saved), anything else game variables of the current play (saved per slot).
// Subroutine calls push local frames; reads look at the top frame first.
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "data/serial/CSerializer.h"
#include "data/variables/CCompute.h"

namespace kadrell {

class CKadrellVariables : public CCompute, public ISerializable {
public:
    CKadrellVariables() = default;
    ~CKadrellVariables() override;

    // The top frame's variable when it has one, else this store's. Deeper frames are never
    // consulted.
    const CVariant* Find(std::string_view name) const override;
    // Always write this store, never a frame (a local write goes through TopFrame()). Setting
    // a variable to what it already holds changes nothing; a real change of a "g." variable
    // marks the globals as changed. A text longer than kMaxTextBytes is refused (true).
    bool SetInt(std::string_view name, int32_t value) override;
    bool SetString(std::string_view name, std::string_view text) override;
    // "" removes everything but "s." variables; other names as CVariables::Erase.
    void Erase(std::string_view name) override;
    // Removes the game and temporary variables, keeping "s." and "g.".
    virtual void ResetGameVariables();

    // Every variable of this store (frames excluded) as name -> text.
    void ListVariables(std::map<std::string, std::string>& out) const;

    bool GlobalsChanged() const { return m_globalsChanged; }
    void SetGlobalsChanged(bool changed) { m_globalsChanged = changed; }

    void PushFrame();
    void PopFrame(); // nothing happens without frames
    CKadrellVariables* TopFrame() { return m_frames.empty() ? nullptr : m_frames.back().get(); }
    const CKadrellVariables* TopFrame() const {
        return m_frames.empty() ? nullptr : m_frames.back().get();
    }
    // Frames from the oldest (0) to the top, for save data.
    std::size_t FrameCount() const { return m_frames.size(); }
    CKadrellVariables& Frame(std::size_t index) { return *m_frames.at(index); }
    const CKadrellVariables& Frame(std::size_t index) const { return *m_frames.at(index); }
    void ClearFrames() { m_frames.clear(); }

    // A slot's variables: field 1 the quote set, field 2 every game variable (no "g.", "s."
    // or "t." prefix) as text, field 3 the local frames, oldest first, each in the same form.
    void save(CSerializer& serializer) const override;
    // Replaces the game variables and frames with the saved ones, all as text; the globals
    // keep their changed flag.
    void load(CSerializer& serializer) override;
    // Every variable whose name starts with `prefix`, as text (system.dat, saveg.dat).
    std::map<std::string, std::string> VariablesWithPrefix(std::string_view prefix) const;
    // Stores each as text without raising the globals-changed flag.
    void RestoreVariables(const std::map<std::string, std::string>& variables);

private:
    std::deque<std::unique_ptr<CKadrellVariables>> m_frames;
    bool m_globalsChanged = false;
};

} // namespace kadrell
