#pragma once
// The process-wide settings store: command line, paths and every ini.* setting.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>

namespace kadrell {

class CDynamicVariables {
public:
    using StringMap = std::map<std::string, std::string>;

    // Reading a key stored with another kind is a programming error, never a script error.
    struct TypeMismatch : std::logic_error {
        using std::logic_error::logic_error;
    };

    static CDynamicVariables& instance();
    static void destroy(); // explicit end of life at shutdown; the next access starts afresh

    void setBool(const std::string& key, bool value) { m_values[key] = value; }
    void setInt(const std::string& key, int32_t value) { m_values[key] = value; }
    void setString(const std::string& key, std::string value) { m_values[key] = std::move(value); }
    void setMap(const std::string& key, StringMap value) { m_values[key] = std::move(value); }

    bool getBool(const std::string& key) const { return get<bool>(key); }
    int32_t getInt(const std::string& key) const { return get<int32_t>(key); }
    std::string getString(const std::string& key) const { return get<std::string>(key); }
    StringMap getMap(const std::string& key) const { return get<StringMap>(key); }

    bool contains(const std::string& key) const { return m_values.count(key) != 0; }

private:
    using Value = std::variant<bool, int32_t, std::string, StringMap>;

    template <typename T> T get(const std::string& key) const {
        auto it = m_values.find(key);
        if (it == m_values.end()) return T{};
        if (const T* value = std::get_if<T>(&it->second)) return *value;
        throw TypeMismatch("settings key read with the wrong kind: " + key);
    }

    std::unordered_map<std::string, Value> m_values;
};

} // namespace kadrell
