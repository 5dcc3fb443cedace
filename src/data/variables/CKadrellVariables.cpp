/*
 * Routes the store's reads, writes and removals by name prefix, and serializes a slot's game
 * variables and local frames. Find checks the top frame and then the store itself, while SetInt
 * and SetString write only the store itself. A write that changes a "g." variable, or a removal
 * that drops one, raises m_globalsChanged. RestoreVariables is the one writer that leaves that
 * flag as it was. load clears the game variables and frames before it restores the saved ones, so
 * a slot never mixes with the play that came before it.
 */
#include "data/variables/CKadrellVariables.h"

namespace kadrell {

namespace {

bool hasPrefix(std::string_view name, std::string_view prefix) {
    // substr clamps to the name's length, so a name shorter than the prefix compares unequal
    // instead of throwing.
    return name.substr(0, prefix.size()) == prefix;
}
bool isSystem(std::string_view name) { return hasPrefix(name, "s."); }
bool isGlobal(std::string_view name) { return hasPrefix(name, "g."); }
bool isGameVariable(std::string_view name) {
    // Names with no scope prefix count as game variables, and only these are written to slot data.
    return !isSystem(name) && !isGlobal(name) && !hasPrefix(name, "t.");
}

} // namespace

CKadrellVariables::~CKadrellVariables() = default;

const CVariant* CKadrellVariables::Find(std::string_view name) const {
    // Only the newest frame is checked; a name found nowhere there falls through to this store,
    // never to older frames.
    if (!m_frames.empty())
        if (const CVariant* local = m_frames.back()->Find(name)) return local;
    return FindOwn(name);
}

bool CKadrellVariables::SetInt(std::string_view name, int32_t value) {
    CVariant* current = FindOwn(name);
    // Returning before the flag is touched means rewriting a global with its own value does not
    // mark saveg.dat as changed.
    if (current && current->EqualsInt(value)) return false;
    if (isGlobal(name)) m_globalsChanged = true;
    (current ? *current : Insert(name)).SetInt(value);
    return false;
}

bool CKadrellVariables::SetString(std::string_view name, std::string_view text) {
    // An over-long text is refused before any lookup, so the variable keeps its old value and no
    // entry is created.
    if (text.size() > kMaxTextBytes) return true;
    CVariant* current = FindOwn(name);
    if (current && sameBytes(current->GetString(), text)) return false;
    if (isGlobal(name)) m_globalsChanged = true;
    (current ? *current : Insert(name)).SetString(text);
    return false;
}

void CKadrellVariables::Erase(std::string_view name) {
    if (name.empty()) {
        bool globals = false;
        EraseIf([&globals](const std::string& candidate) {
            // Returning false for system names keeps them, while globals are removed and only
            // noted here.
            if (isSystem(candidate)) return false;
            globals = globals || isGlobal(candidate);
            return true;
        });
        if (globals) m_globalsChanged = true;
        return;
    }
    // Removing globals is a change saveg.dat must see, like setting them.
    const bool mayTouchGlobals = isGlobal(name) || name == "g";
    // Comparing counts catches a removal by either path of the base Erase, exact or by prefix.
    const std::size_t before = Count();
    CCompute::Erase(name);
    if (mayTouchGlobals && Count() != before) m_globalsChanged = true;
}

void CKadrellVariables::ResetGameVariables() {
    EraseIf([](const std::string& name) { return !isSystem(name) && !isGlobal(name); });
}

void CKadrellVariables::ListVariables(std::map<std::string, std::string>& out) const {
    ForEachSorted([&out](const std::string& name, const CVariant& value) {
        // Names arrive in ascending order, so the end hint makes each insertion cheap.
        out.insert_or_assign(out.end(), name, value.GetString());
    });
}

void CKadrellVariables::save(CSerializer& serializer) const {
    serializer.putBytes(1, QuoteCharacters());
    std::map<std::string, std::string> game;
    ForEachSorted([&game](const std::string& name, const CVariant& value) {
        if (isGameVariable(name)) game.insert_or_assign(game.end(), name, value.GetString());
    });
    serializer.putStringMap(2, game);
    serializer.putU32(3, static_cast<uint32_t>(m_frames.size()));
    for (const auto& frame : m_frames) serializer.putObject(0, *frame);
}

void CKadrellVariables::load(CSerializer& serializer) {
    std::string quotes;
    if (serializer.getBytes(1, quotes)) SetQuoteCharacters(quotes);
    std::map<std::string, std::string> game;
    serializer.getStringMap(2, game);
    // Temporaries go too, so nothing from the previous play survives a load.
    ResetGameVariables();
    RestoreVariables(game);
    // Frames hold no frames of their own, but a raw stream must still be read past the count;
    // hostile nesting ends at the serializer's depth cap.
    m_frames.clear();
    uint32_t count = 0;
    // A stream without field 3 leaves the store with no frames.
    if (!serializer.getCount(3, count)) return;
    for (uint32_t i = 0; i < count && !serializer.failed(); ++i) {
        auto frame = std::make_unique<CKadrellVariables>();
        // A block that cannot be opened ends the loop, keeping only the frames read so far.
        if (!serializer.openBlock()) break;
        frame->load(serializer);
        serializer.closeBlock();
        m_frames.push_back(std::move(frame));
    }
}

std::map<std::string, std::string> CKadrellVariables::VariablesWithPrefix(std::string_view prefix) const {
    std::map<std::string, std::string> out;
    ForEachSorted([&](const std::string& name, const CVariant& value) {
        if (hasPrefix(name, prefix)) out.insert_or_assign(out.end(), name, value.GetString());
    });
    return out;
}

void CKadrellVariables::RestoreVariables(const std::map<std::string, std::string>& variables) {
    const bool changed = m_globalsChanged;
    for (const auto& [name, value] : variables) {
        // A variable of the right name is set even when it held the same number: it must
        // become text, as everything read from a file is.
        CVariant* current = FindOwn(name);
        (current ? *current : Insert(name)).SetString(value);
    }
    // Putting back the saved flag keeps restored globals from counting as a change.
    m_globalsChanged = changed;
}

// Each frame is a full store of its own, starting empty.
void CKadrellVariables::PushFrame() { m_frames.push_back(std::make_unique<CKadrellVariables>()); }

void CKadrellVariables::PopFrame() {
    if (!m_frames.empty()) m_frames.pop_back();
}

} // namespace kadrell
