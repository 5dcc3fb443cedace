#pragma once
// Named script values. Names are exact byte strings; lookups take string views so that the
// evaluator can look a name up straight from the expression text without copying it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/variables/CVariant.h"

namespace kadrell {

class CVariables {
public:
    CVariables() = default;
    CVariables(const CVariables&) = delete;
    CVariables& operator=(const CVariables&) = delete;
    virtual ~CVariables() = default;

    // The value of `name`, or null when there is no such variable.
    virtual const CVariant* Find(std::string_view name) const;
    // Reading an absent variable gives 0 or "" and does not create it.
    int32_t GetInt(std::string_view name) const;
    const std::string& GetString(std::string_view name) const;
    // Longest text a variable holds. A script that doubles a text in a loop would otherwise
    // take all memory within a few dozen turns; real game texts stay far below it.
    static constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20;

    // Create the variable if needed. SetInt always gives false; SetString gives true (failed)
    // and changes nothing when `text` is longer than kMaxTextBytes.
    virtual bool SetInt(std::string_view name, int32_t value);
    virtual bool SetString(std::string_view name, std::string_view text);
    // "" removes every variable. Otherwise removes `name`; when there is no such variable,
    // removes every variable under it instead ("f.list" clears "f.list.0", "f.list.x", ...).
    virtual void Erase(std::string_view name);

    std::size_t Count() const { return m_count; }
    // Every variable of this store in byte order of the names, so that saved files and
    // listings come out the same from run to run.
    void ForEachSorted(const std::function<void(const std::string&, const CVariant&)>& visit) const;

protected:
    // This store only, whatever a derived store's Find consults.
    CVariant* FindOwn(std::string_view name) { return lookup(name, hashOf(name)); }
    const CVariant* FindOwn(std::string_view name) const { return lookup(name, hashOf(name)); }
    CVariant& Insert(std::string_view name);
    // Names and counters are short, and for them a plain loop beats a call to memcmp.
    static bool sameBytes(std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        if (a.size() > 16) return a == b;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    // Removes every variable for which `remove(name)` is true; returns how many went.
    std::size_t EraseIf(const std::function<bool(const std::string&)>& remove);

private:
    // Open addressing with linear probing. Values live in entries of their own, so a pointer
    // to one stays good while other variables come and go; slots keep the full hash so that
    // probing compares names only on a hash match.
    struct Entry {
        std::string name;
        CVariant value;
    };
    struct Slot {
        uint64_t hash = 0;
        std::unique_ptr<Entry> entry; // null: free
    };

    // FNV-1a: names are short, and an inline loop beats a library call on them.
    static uint64_t hashOf(std::string_view name) {
        uint64_t hash = 14695981039346656037ull;
        for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        return hash;
    }
    // FNV mixes only upwards, so the slot comes from the top bits of a Fibonacci product.
    std::size_t home(uint64_t hash) const {
        return static_cast<std::size_t>((hash * 11400714819323198485ull) >> m_shift);
    }
    CVariant* lookup(std::string_view name, uint64_t hash) const {
        if (!m_count) return nullptr;
        for (std::size_t i = home(hash);; i = (i + 1) & m_mask) {
            const Slot& slot = m_slots[i];
            if (!slot.entry) return nullptr;
            if (slot.hash == hash && sameBytes(slot.entry->name, name)) return &slot.entry->value;
        }
    }
    void rebuild(std::size_t capacity);
    void eraseAt(std::size_t slot);

    std::unique_ptr<Slot[]> m_slots;
    std::size_t m_capacity = 0; // a power of two, or 0
    std::size_t m_mask = 0;
    unsigned m_shift = 64;
    std::size_t m_count = 0;
};

} // namespace kadrell
