#pragma once
// The one binary format all persistent state goes through. Values may carry field numbers, so
// a newer engine reads older data (absent fields keep their defaults) and an older one skips
// fields it does not know. Objects are written inside blocks, each with its own field table.
//
// Styles: raw writes values one after another with no tables (the in-memory save); tabled
// records every numbered value's offset. Tabled streams keep their tables in a trailer after
// the data (what this engine writes) or inline at the start of each block (old data, read only
// here; tests write it to make such data).
//
// Reading treats the stream as hostile: a value that does not fit leaves its target as it was,
// counts are never trusted beyond what the remaining bytes could hold, and nesting is capped.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "data/file/CBinaryStream.h"
#include "data/file/CMemory.h"

namespace kadrell {

class CSerializer;

class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void save(CSerializer& serializer) const = 0;
    virtual void load(CSerializer& serializer) = 0;
};

// Writes and reads one special value type (registered per serializer by its type).
class ISerializerExtension {
public:
    virtual ~ISerializerExtension() = default;
    virtual void save(CSerializer& serializer, const void* value) const = 0;
    virtual void load(CSerializer& serializer, void* value) const = 0;
};

class CSerializer {
public:
    enum class Placement : uint32_t { Trailer = 0, Inline = 1 };

    // Deeper nesting than any engine object has; hostile data stops here.
    static constexpr std::size_t kMaxDepth = 64;

    // For writing. `chunkSize` is the first chunk of the output (the caller's size hint).
    static CSerializer writer(bool raw, std::size_t chunkSize = 0,
                              Placement placement = Placement::Trailer);
    // For reading `data`. A tabled stream whose trailer cannot be read is marked failed and
    // reads every field as absent.
    static CSerializer reader(CMemory data, bool raw, Placement placement = Placement::Trailer);

    CSerializer(CSerializer&&) noexcept;
    CSerializer& operator=(CSerializer&&) noexcept;
    ~CSerializer();

    bool writing() const { return m_writing; }
    bool raw() const { return m_raw; }
    // Reading met data that made no sense (a table out of range, a count larger than the data,
    // nesting too deep); what could be read was read.
    bool failed() const { return m_failed; }

    // ---- writing (field 0 = no field number: continuation pieces, keys, raw style) ----
    void putBool(uint32_t field, bool value) { putByte(field, value ? 1 : 0); }
    void putByte(uint32_t field, uint8_t value);
    void putInt(uint32_t field, int32_t value);
    void putU32(uint32_t field, uint32_t value);
    void putFloat(uint32_t field, float value);
    void putString(uint32_t field, const std::string& value);
    void putBytes(uint32_t field, const std::string& bytes); // u32 count + bytes, like a string
    template <typename T> void putObject(uint32_t field, const T& object) {
        mark(field);
        openBlock();
        object.save(*this);
        closeBlock();
    }
    // Through a registered extension.
    template <typename T> void putValue(uint32_t field, const T& value) {
        mark(field);
        extension(typeid(T)).save(*this, &value);
    }
    void putStrings(uint32_t field, const std::vector<std::string>& values);
    void putStringMap(uint32_t field, const std::map<std::string, std::string>& values);
    template <typename T> void putObjects(uint32_t field, const std::vector<T>& objects) {
        putU32(field, static_cast<uint32_t>(objects.size()));
        for (const T& object : objects) putObject(0, object);
    }
    template <typename K, typename T> void putObjectMap(uint32_t field, const std::map<K, T>& objects) {
        putU32(field, static_cast<uint32_t>(objects.size()));
        for (const auto& [key, object] : objects) {
            putKey(key);
            putObject(0, object);
        }
    }
    // Output of a writer: the data, then the table trailer when tabled.
    CMemory finish();

    // ---- reading: false when the field is absent or the data too short (target unchanged) ----
    bool getBool(uint32_t field, bool& value);
    bool getByte(uint32_t field, uint8_t& value);
    bool getInt(uint32_t field, int32_t& value);
    bool getU32(uint32_t field, uint32_t& value);
    bool getFloat(uint32_t field, float& value);
    bool getString(uint32_t field, std::string& value);
    bool getBytes(uint32_t field, std::string& bytes);
    template <typename T> bool getObject(uint32_t field, T& object) {
        if (!seekField(field)) return false;
        if (!openBlock()) return false;
        object.load(*this);
        closeBlock();
        return true;
    }
    template <typename T> bool getValue(uint32_t field, T& value) {
        if (!seekField(field)) return false;
        extension(typeid(T)).load(*this, &value);
        return true;
    }
    bool getStrings(uint32_t field, std::vector<std::string>& values);
    bool getStringMap(uint32_t field, std::map<std::string, std::string>& values);
    // Elements are read until the count or the data runs out.
    template <typename T> bool getObjects(uint32_t field, std::vector<T>& objects) {
        uint32_t count = 0;
        if (!getCount(field, count)) return false;
        objects.clear();
        for (uint32_t i = 0; i < count && !m_failed; ++i) {
            T object{};
            if (!openBlock()) break;
            object.load(*this);
            closeBlock();
            objects.push_back(std::move(object));
        }
        return true;
    }
    template <typename K, typename T> bool getObjectMap(uint32_t field, std::map<K, T>& objects) {
        uint32_t count = 0;
        if (!getCount(field, count)) return false;
        objects.clear();
        for (uint32_t i = 0; i < count && !m_failed; ++i) {
            K key{};
            if (!getKey(key)) break;
            T object{};
            if (!openBlock()) break;
            object.load(*this);
            closeBlock();
            objects.insert_or_assign(std::move(key), std::move(object));
        }
        return true;
    }
    // A container's element count, refused (failed, 0) when the remaining data could not hold
    // that many elements: a count of 2^32-1 never drives a loop or an allocation.
    bool getCount(uint32_t field, uint32_t& count);

    // ---- blocks and extensions ----
    // Writing: opens a new field table at the current offset. Reading: makes the table of the
    // block starting here current; false when nesting is too deep (reading only).
    bool openBlock();
    void closeBlock();
    void registerExtension(std::type_index type, std::shared_ptr<const ISerializerExtension> extension);

    // Moves to a field of the current block; false when absent. Field 0 stays where it is.
    bool seekField(uint32_t field);

private:
    struct Table {
        uint32_t start = 0;
        std::vector<std::pair<uint32_t, uint32_t>> fields; // number → offset
        // Reading only: the furthest offset read inside the block (for leaving it).
        std::size_t furthest = 0;
        std::size_t end = 0; // inline placement: where the block ends
    };

    CSerializer() = default;
    void mark(uint32_t field);
    void putKey(const std::string& key) { putString(0, key); }
    void putKey(int32_t key) { putInt(0, key); }
    void putKey(uint32_t key) { putU32(0, key); }
    bool getKey(std::string& key) { return getString(0, key); }
    bool getKey(int32_t& key) { return getInt(0, key); }
    bool getKey(uint32_t& key) { return getU32(0, key); }
    bool readRaw(uint32_t field, void* target, std::size_t n);
    void writeRaw(const void* source, std::size_t n);
    std::size_t writeOffset() const;
    void readTrailer(const CMemory& data);
    bool readInlineTable(Table& table, std::size_t base, bool withLength);
    const ISerializerExtension& extension(std::type_index type) const;
    void fail() { m_failed = true; }
    void touch();

    bool m_writing = false;
    bool m_raw = false;
    bool m_failed = false;
    Placement m_placement = Placement::Trailer;
    CBinaryStream m_stream;
    // Inline writing keeps each open block's bytes apart until it is closed: its table goes
    // before them. m_blockBytes.back() is the innermost block.
    std::vector<std::vector<uint8_t>> m_blockBytes;
    std::vector<Table> m_open;   // innermost last
    std::vector<Table> m_closed; // writing, trailer: in closing order
    std::map<uint32_t, std::size_t> m_byStart; // reading, trailer: block start → m_closed index
    std::map<std::type_index, std::shared_ptr<const ISerializerExtension>> m_extensions;
};

} // namespace kadrell
