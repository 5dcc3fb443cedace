/*
 * Stores named variants in an open-addressed hash table with linear probing. Its slot count is 0
 * or a power of two, and m_mask wraps each probe. Insert grows the table so that it stays at most
 * half full. Removing a single entry shifts the later members of its probe run back, while a bulk
 * removal rebuilds the whole table. Find is virtual, so subclasses can change where GetInt and
 * GetString read from.
 */
#include "data/variables/CVariables.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace kadrell {

const CVariant* CVariables::Find(std::string_view name) const { return FindOwn(name); }

int32_t CVariables::GetInt(std::string_view name) const {
    const CVariant* value = Find(name);
    return value ? value->GetInt() : 0;
}

const std::string& CVariables::GetString(std::string_view name) const {
    // A missing name yields a reference to this static, which stays valid after the call returns.
    static const std::string empty;
    const CVariant* value = Find(name);
    return value ? value->GetString() : empty;
}

bool CVariables::SetInt(std::string_view name, int32_t value) {
    if (CVariant* found = FindOwn(name)) found->SetInt(value);
    else Insert(name).SetInt(value);
    return false;
}

bool CVariables::SetString(std::string_view name, std::string_view text) {
    if (text.size() > kMaxTextBytes) return true;
    if (CVariant* found = FindOwn(name)) found->SetString(text);
    else Insert(name).SetString(text);
    return false;
}

CVariant& CVariables::Insert(std::string_view name) {
    const uint64_t hash = hashOf(name);
    if (CVariant* found = lookup(name, hash)) return *found;
    // At most half full keeps probe runs short.
    if ((m_count + 1) * 2 > m_capacity) rebuild(std::max<std::size_t>(16, m_capacity * 2));
    std::size_t i = home(hash);
    while (m_slots[i].entry) i = (i + 1) & m_mask;
    m_slots[i].hash = hash;
    m_slots[i].entry = std::make_unique<Entry>(Entry{std::string(name), CVariant()});
    ++m_count;
    return m_slots[i].entry->value;
}

void CVariables::rebuild(std::size_t capacity) {
    std::unique_ptr<Slot[]> old = std::move(m_slots);
    const std::size_t oldCapacity = m_capacity;
    m_slots = capacity ? std::make_unique<Slot[]>(capacity) : nullptr;
    m_capacity = capacity;
    m_mask = capacity ? capacity - 1 : 0;
    // Capacity 16 has four trailing zeros, so m_shift becomes 60.
    m_shift = capacity ? 64 - static_cast<unsigned>(std::countr_zero(capacity)) : 64;
    for (std::size_t n = 0; n < oldCapacity; ++n) {
        if (!old[n].entry) continue;
        std::size_t i = home(old[n].hash);
        while (m_slots[i].entry) i = (i + 1) & m_mask;
        // Each entry is re-placed by its stored hash, so names are never hashed again.
        m_slots[i] = std::move(old[n]);
    }
}

void CVariables::Erase(std::string_view name) {
    if (name.empty()) {
        m_slots.reset();
        m_capacity = m_mask = m_count = 0;
        m_shift = 64;
        return;
    }
    const uint64_t hash = hashOf(name);
    // An empty table may have no slot array, so probing is skipped. The prefix pass below then
    // finds nothing to remove.
    if (m_count) {
        for (std::size_t i = home(hash); m_slots[i].entry; i = (i + 1) & m_mask) {
            if (m_slots[i].hash == hash && m_slots[i].entry->name == name) {
                eraseAt(i);
                return;
            }
        }
    }
    // An exact match returns before this point, so Erase("a") removes the "a.b" names only when no
    // variable is named "a".
    EraseIf([name](const std::string& candidate) {
        return candidate.size() > name.size() && candidate[name.size()] == '.' &&
               std::string_view(candidate).substr(0, name.size()) == name;
    });
}

void CVariables::eraseAt(std::size_t hole) {
    m_slots[hole].entry.reset();
    --m_count;
    // Pull later members of the probe run back over the hole, unless that would put one
    // before its home slot.
    for (std::size_t j = (hole + 1) & m_mask; m_slots[j].entry; j = (j + 1) & m_mask) {
        const std::size_t k = home(m_slots[j].hash);
        // This tests whether home k lies in the wrapped range (hole, j]. With hole 5 and j 6, an
        // entry whose home is 6 stays put, while one whose home is 4 moves into slot 5.
        const bool homeAfterHole = hole <= j ? (hole < k && k <= j) : (hole < k || k <= j);
        if (!homeAfterHole) {
            m_slots[hole] = std::move(m_slots[j]);
            hole = j;
        }
    }
}

std::size_t CVariables::EraseIf(const std::function<bool(const std::string&)>& remove) {
    std::size_t removed = 0;
    for (std::size_t n = 0; n < m_capacity; ++n) {
        if (m_slots[n].entry && remove(m_slots[n].entry->name)) {
            m_slots[n].entry.reset();
            ++removed;
        }
    }
    if (removed) {
        // Freed slots would break the probe runs that pass them: place the rest anew.
        m_count -= removed;
        std::size_t capacity = m_capacity;
        while (capacity > 16 && m_count * 8 < capacity) capacity /= 2;
        // An emptied table frees its slot array.
        if (!m_count) capacity = 0;
        rebuild(capacity);
    }
    return removed;
}

void CVariables::ForEachSorted(
    const std::function<void(const std::string&, const CVariant&)>& visit) const {
    std::vector<const Entry*> entries;
    // Sorting the pointers leaves the table untouched. Names are ordered by plain byte comparison.
    entries.reserve(m_count);
    for (std::size_t n = 0; n < m_capacity; ++n)
        if (m_slots[n].entry) entries.push_back(m_slots[n].entry.get());
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return a->name < b->name; });
    for (const Entry* entry : entries) visit(entry->name, entry->value);
}

} // namespace kadrell
