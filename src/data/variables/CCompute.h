#pragma once
// The expression evaluator of `$` attributes and of the var and if tags. It is the engine's
// inner loop: an evaluation of integers and names does not touch the heap once the
// evaluator's scratch space has grown to fit it.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/Encoding.h"
#include "data/variables/CVariables.h"

namespace kadrell {

class CCompute : public CVariables {
public:
    CCompute();
    CCompute(const CCompute&) = delete;
    CCompute& operator=(const CCompute&) = delete;
    ~CCompute() override;

    // The value of `expression` as text; "" when it is empty or invalid. Names it mentions
    // that do not exist are created as 0.
    std::string Evaluate(std::string_view expression);
    // Same, into `result` (its storage is reused); false when empty or invalid. A text or
    // name it would build longer than kMaxTextBytes makes it invalid too, and sets `tooLong`.
    bool Evaluate(std::string_view expression, std::string& result, bool* tooLong = nullptr);

    // Characters that open and close string literals; none until start-up adds '.
    void AddQuoteCharacter() { AddQuoteCharacter('\''); }
    void AddQuoteCharacter(char quote);
    bool IsQuoteCharacter(char c) const {
        return m_characters[static_cast<unsigned char>(c)] & kQuote;
    }
    // The set in ascending byte order, as save data keeps it.
    std::string QuoteCharacters() const;
    void SetQuoteCharacters(std::string_view quotes);

    // Decides how string literals and names step over multibyte characters; taken from the
    // engine encoding when the store is made.
    TextEncoding GetTextEncoding() const { return m_encoding; }
    void SetTextEncoding(TextEncoding encoding);

private:
    struct Scratch;
    class Evaluation;

    // What the tokenizer needs to know of each byte, looked up once per byte: the length of
    // the character it leads (low bits) and the flags below.
    static constexpr uint8_t kLengthMask = 0x0F;
    static constexpr uint8_t kSpace = 0x10;
    static constexpr uint8_t kQuote = 0x20;
    static constexpr uint8_t kSpecial = 0x40; // may end a name or start something else
    static constexpr uint8_t kDigit = 0x80;
    void buildCharacterTable(std::string_view quotes);
    bool evaluateWith(Scratch& scratch, std::string_view expression, std::string& result, bool* tooLong);

    TextEncoding m_encoding;
    std::array<uint8_t, 256> m_characters{};
    // Token list, temporary texts and name buffers kept between evaluations so that their
    // memory is reused; made on first use, since local frames never evaluate.
    std::unique_ptr<Scratch> m_scratch;
    bool m_evaluating = false;
};

} // namespace kadrell
