#pragma once
// The script value: text or 32-bit integer, each form computed from the other on demand and
// cached, so a counter kept as text is parsed once however often it is read.
#include <cstdint>
#include <string>
#include <string_view>

namespace kadrell {

class CVariant {
public:
    CVariant() = default;
    explicit CVariant(int32_t number) : m_number(number) {}
    explicit CVariant(std::string_view text) : m_text(text), m_isString(true) {}

    // The number in signed decimal, or the text as it was set.
    const std::string& GetString() const {
        return m_isString || m_cacheValid ? m_text : formatNumber();
    }
    // The text read by ParseInt, or the number as it was set.
    int32_t GetInt() const { return !m_isString || m_cacheValid ? m_number : parseText(); }

    void SetString(std::string_view text);
    void SetInt(int32_t number);

    // True when the value was last set as text.
    bool IsString() const { return m_isString; }
    bool IsNumeric() const {
        if (!m_isString) return true;
        if (!m_cacheValid) parseText();
        return m_numericText;
    }
    bool EqualsInt(int32_t number) const { return IsNumeric() && GetInt() == number; }

    // How text reads as a number: unsigned 32-bit reading (so "-5" wraps round to -5 and
    // "4294967295" to -1, saturating at 0xFFFFFFFF), base 16 when the text starts with "0x" or
    // "0X", else base 10, up to the first character that is not a digit; no digits give 0.
    static int32_t ParseInt(std::string_view text);
    // Non-empty and either "0x"/"0X" followed only by hex digits, or an optional "-" followed
    // only by decimal digits ("-" and "0x" count; "", " 1", "+1", "1.5" do not).
    static bool IsNumericText(std::string_view text);
    // Signed decimal form of a number, written into `buffer`.
    static std::string_view FormatInt(int32_t number, char (&buffer)[12]);

private:
    const std::string& formatNumber() const;
    int32_t parseText() const;

    mutable std::string m_text;
    mutable int32_t m_number = 0;
    bool m_isString = false;
    mutable bool m_cacheValid = false; // the form not set last has been computed
    mutable bool m_numericText = false; // with the cache: IsNumericText of the text
};

} // namespace kadrell
