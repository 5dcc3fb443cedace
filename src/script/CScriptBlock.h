#pragma once
// One element of a parsed script: a tag name with its attributes. Text lines become `print`
// blocks with the attribute `data`.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kadrell {

class CSerializer;

class CScriptBlock {
public:
    using Attribute = std::pair<std::string, std::string>;
    // Kept sorted by name, one value per name. A flat vector rather than a node map: blocks
    // are built by the hundred thousand and copied by the executor, and hold few attributes.
    using Attributes = std::vector<Attribute>;

    CScriptBlock() = default;
    explicit CScriptBlock(std::string name, int32_t line = 0)
        : m_name(std::move(name)), m_line(line) {}

    const std::string& name() const { return m_name; }
    void setName(std::string_view name) { m_name.assign(name); }
    // An empty block (no name) does nothing when executed.
    bool empty() const { return m_name.empty(); }

    // 0 = none. Negative lines belong to blocks made at run time; their file is source().
    int32_t line() const { return m_line; }
    void setLine(int32_t line) { m_line = line; }
    const std::string& source() const;
    void setSource(std::string source);

    const Attributes& attributes() const { return m_attributes; }
    bool has(std::string_view key) const { return find(key) != nullptr; }
    // A missing attribute reads as empty.
    const std::string& get(std::string_view key) const;
    const std::string* find(std::string_view key) const;
    std::string* find(std::string_view key);
    // Stores or overwrites; returns the stored value.
    std::string& set(std::string_view key, std::string value);
    bool erase(std::string_view key);
    // Replaces all attributes; they need not be ordered, and of repeated names the later
    // value stays.
    void setAttributes(Attributes attributes);
    void clearAttributes() { m_attributes.clear(); }
    void reserveAttributes(std::size_t n) { m_attributes.reserve(n); }

    // "[name key="value" …]", the form log lines show. Longer than `limit` bytes, it is cut on
    // a character boundary and ends in "...", so that what a log line says after the block
    // (an error) is not lost behind a huge value.
    std::string toString(std::size_t limit = std::string::npos) const;
    // Attributes whose values never reach a log: the remote save service's password.
    static bool isSecret(std::string_view key) { return key == "pass"; }
    static constexpr const char* kMaskedValue = "***";

    bool operator==(const CScriptBlock& other) const;
    // The same tag with the same attributes, wherever it stands (repairing saved positions).
    bool sameTag(const CScriptBlock& other) const {
        return m_name == other.m_name && m_attributes == other.m_attributes;
    }

    // Save data: field 1 name, 2 attributes, 3 line, 4 source. Not through ISerializable: a
    // table pointer in each of the hundreds of thousands of parsed blocks would cost memory.
    void save(CSerializer& serializer) const;
    void load(CSerializer& serializer);

private:
    Attributes::const_iterator lowerBound(std::string_view key) const;

    std::string m_name;
    Attributes m_attributes;
    // Shared and usually null: only blocks made at run time name a source, and parsed scripts
    // hold hundreds of thousands of blocks.
    std::shared_ptr<const std::string> m_source;
    int32_t m_line = 0;
};

} // namespace kadrell
