#pragma once
// Character codes: 16-bit numbers whose meaning follows the encoding mode. Shift_JIS and
// EUC-JP codes are the character's bytes (lead x 256 + trail for double-byte ones); UTF-8
// text gives the first UTF-16 unit of the character.
#include <cstdint>
#include <string_view>

#include "core/Encoding.h"

namespace kadrell {

// The code of the character at the start of `text`; 0 for empty text or an unknown mode.
uint16_t nextCharCode(TextEncoding mode, std::string_view text);

// Turns codes of one mode into UTF-16 units for font lookups. Keeps its converter open, since
// a page of text asks for hundreds of codes.
class CCharCodeConverter {
  public:
    explicit CCharCodeConverter(TextEncoding mode);
    ~CCharCodeConverter();
    CCharCodeConverter(const CCharCodeConverter&) = delete;
    CCharCodeConverter& operator=(const CCharCodeConverter&) = delete;

    TextEncoding mode() const { return m_mode; }
    void setMode(TextEncoding mode);
    // The UTF-16 unit of `code`; codes below 0x80 and UTF-8 mode codes are already Unicode.
    // 0 when the code has no Unicode character.
    uint16_t toUtf16(uint16_t code);

  private:
    void closeConverter();

    TextEncoding m_mode;
    void* m_converter = nullptr; // iconv_t, opened on first use
};

} // namespace kadrell
