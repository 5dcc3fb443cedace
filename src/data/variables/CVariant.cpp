/*
 * Converts between the text and number forms of CVariant: ParseInt and IsNumericText read text,
 * FormatInt writes a number, and the private helpers fill the mutable cache, so the form not set
 * last is computed once and reused until the next Set call clears the cache.
 */
#include "data/variables/CVariant.h"

#include <charconv>

namespace kadrell {

namespace {

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // 99 is at least every base, so the digit loop stops at any non-digit.
    return 99;
}

bool startsWithHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

} // namespace

std::string_view CVariant::FormatInt(int32_t number, char (&buffer)[12]) {
    // Twelve bytes hold the longest int32 form, "-2147483648" (11 characters); no terminator is
    // written.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return {buffer, static_cast<std::size_t>(result.ptr - buffer)};
}

const std::string& CVariant::formatNumber() const {
    char buffer[12];
    m_text.assign(FormatInt(m_number, buffer));
    m_cacheValid = true;
    return m_text;
}

int32_t CVariant::parseText() const {
    m_number = ParseInt(m_text);
    m_numericText = IsNumericText(m_text);
    m_cacheValid = true;
    return m_number;
}

void CVariant::SetString(std::string_view text) {
    m_text.assign(text);
    m_isString = true;
    m_cacheValid = false;
}

void CVariant::SetInt(int32_t number) {
    m_number = number;
    m_isString = false;
    m_cacheValid = false;
}

int32_t CVariant::ParseInt(std::string_view text) {
    // The hex prefix must be the very first bytes: " 0x10" is read in base 10 and gives 0, and no
    // sign is read after a hex prefix.
    const int base = startsWithHexPrefix(text) ? 16 : 10;
    std::size_t i = 0;
    bool negative = false;
    if (base == 16) {
        i = 2;
    } else {
        auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (i < text.size() && isSpace(text[i])) ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    }
    uint64_t value = 0;
    bool overflow = false;
    for (; i < text.size(); ++i) {
        const int digit = digitValue(text[i]);
        if (digit >= base) break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Saturation ignores the sign: "4294967296" and "-4294967296" both give 0xFFFFFFFF, that
        // is -1.
        if (value > 0xFFFFFFFFu) {
            overflow = true;
            value = 0xFFFFFFFFu; // keep going only to consume the digits
        }
    }
    uint32_t result = static_cast<uint32_t>(value);
    if (overflow) result = 0xFFFFFFFFu;
    else if (negative) result = 0u - result;
    return static_cast<int32_t>(result);
}

bool CVariant::IsNumericText(std::string_view text) {
    if (text.empty()) return false;
    std::size_t i = 0;
    if (startsWithHexPrefix(text)) {
        for (i = 2; i < text.size(); ++i)
            if (digitValue(text[i]) >= 16) return false;
        return true;
    }
    if (text[0] == '-') i = 1;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

} // namespace kadrell
