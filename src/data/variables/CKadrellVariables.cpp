#include "data/variables/CKadrellVariables.h"

namespace kadrell {

namespace {

bool hasPrefix(std::string_view name, std::string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
}
bool isSystem(std::string_view name) { return hasPrefix(name, "s."); }
bool isGlobal(std::string_view name) { return hasPrefix(name, "g."); }

} // namespace

CKadrellVariables::~CKadrellVariables() = default;

const CVariant* CKadrellVariables::Find(std::string_view name) const {
    if (!m_frames.empty())
        if (const CVariant* local = m_frames.back()->Find(name)) return local;
    return FindOwn(name);
}

bool CKadrellVariables::SetInt(std::string_view name, int32_t value) {
    CVariant* current = FindOwn(name);
    if (current && current->EqualsInt(value)) return false;
    if (isGlobal(name)) m_globalsChanged = true;
    (current ? *current : Insert(name)).SetInt(value);
    return false;
}

bool CKadrellVariables::SetString(std::string_view name, std::string_view text) {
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
            if (isSystem(candidate)) return false;
            globals = globals || isGlobal(candidate);
            return true;
        });
        if (globals) m_globalsChanged = true;
        return;
    }
    // Removing globals is a change saveg.dat must see, like setting them.
    const bool mayTouchGlobals = isGlobal(name) || name == "g";
    const std::size_t before = Count();
    CCompute::Erase(name);
    if (mayTouchGlobals && Count() != before) m_globalsChanged = true;
}

void CKadrellVariables::ResetGameVariables() {
    EraseIf([](const std::string& name) { return !isSystem(name) && !isGlobal(name); });
}

void CKadrellVariables::ListVariables(std::map<std::string, std::string>& out) const {
    ForEachSorted([&out](const std::string& name, const CVariant& value) {
        out.insert_or_assign(out.end(), name, value.GetString());
    });
}

void CKadrellVariables::PushFrame() { m_frames.push_back(std::make_unique<CKadrellVariables>()); }

void CKadrellVariables::PopFrame() {
    if (!m_frames.empty()) m_frames.pop_back();
}

} // namespace kadrell
