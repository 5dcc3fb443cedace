#include "data/variables/CCompute.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kadrell {

namespace {

// Deeper nesting is refused rather than risking the stack on hostile text.
constexpr int kMaxDepth = 256;

enum class Op : uint8_t {
    Mul, Div, Mod,
    Add, Sub,
    Less, Greater, LessEqual, GreaterEqual,
    Equal, NotEqual,
    And,
    Or,
};

// Precedence passes, highest first.
int passOf(Op op) {
    switch (op) {
    case Op::Mul: case Op::Div: case Op::Mod: return 0;
    case Op::Add: case Op::Sub: return 1;
    case Op::Less: case Op::Greater: case Op::LessEqual: case Op::GreaterEqual: return 2;
    case Op::Equal: case Op::NotEqual: return 3;
    case Op::And: return 4;
    case Op::Or: return 5;
    }
    return 0;
}

struct Token {
    enum class Kind : uint8_t { Operator, Number, Text, Variable };
    Kind kind = Kind::Number;
    Op op = Op::Add;
    int32_t number = 0;
    std::string_view text;               // Kind::Text: in the expression or the arena
    const CVariant* variable = nullptr;  // Kind::Variable

    bool isOperand() const { return kind != Kind::Operator; }
    static Token makeOperator(Op op) { Token t; t.kind = Kind::Operator; t.op = op; return t; }
    static Token makeNumber(int32_t n) { Token t; t.number = n; return t; }
    static Token makeText(std::string_view s) { Token t; t.kind = Kind::Text; t.text = s; return t; }
    static Token makeVariable(const CVariant* v) {
        Token t; t.kind = Kind::Variable; t.variable = v; return t;
    }
};

// Bump allocator for the texts made during one evaluation (concatenations, literals with
// escapes); everything goes at once when the evaluation ends, the blocks stay for the next.
class Arena {
public:
    char* allocate(std::size_t size) {
        while (m_current < m_blocks.size()) {
            Block& block = m_blocks[m_current];
            if (block.size - m_used >= size) {
                char* at = block.data.get() + m_used;
                m_used += size;
                return at;
            }
            ++m_current;
            m_used = 0;
        }
        const std::size_t last = m_blocks.empty() ? 0 : m_blocks.back().size;
        const std::size_t blockSize = std::max({size, kFirstBlock, last * 2});
        // Left uninitialised, as it is written before it is read (spelled with new because
        // emscripten's C++ library has no make_unique_for_overwrite).
        m_blocks.push_back({std::unique_ptr<char[]>(new char[blockSize]), blockSize});
        m_total += blockSize;
        m_current = m_blocks.size() - 1;
        m_used = size;
        return m_blocks.back().data.get();
    }

    // left + right; grows `left` in place when it is the last text made, so that a chain of
    // concatenations copies each piece once.
    std::string_view concat(std::string_view left, std::string_view right) {
        if (m_current < m_blocks.size()) {
            Block& block = m_blocks[m_current];
            const char* begin = block.data.get();
            if (left.data() >= begin && left.data() + left.size() == begin + m_used &&
                block.size - m_used >= right.size()) {
                if (!right.empty()) std::memcpy(block.data.get() + m_used, right.data(), right.size());
                m_used += right.size();
                return {left.data(), left.size() + right.size()};
            }
        }
        char* at = allocate(left.size() + right.size());
        if (!left.empty()) std::memcpy(at, left.data(), left.size());
        if (!right.empty()) std::memcpy(at + left.size(), right.data(), right.size());
        return {at, left.size() + right.size()};
    }

    void reset() {
        m_current = 0;
        m_used = 0;
        // One huge evaluation should not pin its memory for the rest of the run.
        if (m_total > kKeepBytes) {
            m_blocks.clear();
            m_total = 0;
        }
    }

private:
    static constexpr std::size_t kFirstBlock = 4096;
    static constexpr std::size_t kKeepBytes = 1u << 20;
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };
    std::vector<Block> m_blocks;
    std::size_t m_current = 0;
    std::size_t m_used = 0;
    std::size_t m_total = 0;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int32_t wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

// Tokens of every open level, one level above the other; a level's tokens go when it ends.
class TokenStack {
public:
    TokenStack() : m_tokens(std::make_unique<Token[]>(kUsual)), m_capacity(kUsual) {}
    std::size_t size() const { return m_size; }
    Token& operator[](std::size_t i) { return m_tokens[i]; }
    Token& back() { return m_tokens[m_size - 1]; }
    void push_back(const Token& token) {
        if (m_size == m_capacity) grow();
        m_tokens[m_size++] = token;
    }
    void pop_back() { --m_size; }
    void truncate(std::size_t size) { m_size = size; }
    // After a giant expression, give its memory back.
    void clear() {
        m_size = 0;
        if (m_capacity > kKeep) {
            m_tokens = std::make_unique<Token[]>(kUsual);
            m_capacity = kUsual;
        }
    }

private:
    void grow() {
        auto bigger = std::make_unique<Token[]>(m_capacity * 2);
        std::copy(m_tokens.get(), m_tokens.get() + m_size, bigger.get());
        m_tokens = std::move(bigger);
        m_capacity *= 2;
    }
    static constexpr std::size_t kUsual = 64;
    static constexpr std::size_t kKeep = 4096;
    std::unique_ptr<Token[]> m_tokens;
    std::size_t m_capacity;
    std::size_t m_size = 0;
};

} // namespace

struct CCompute::Scratch {
    TokenStack tokens;
    Arena arena;
    std::vector<std::string> names; // one buffer per nesting depth of spliced names
    void reset() {
        tokens.clear();
        arena.reset();
    }
};

class CCompute::Evaluation {
public:
    Evaluation(CCompute& owner, Scratch& scratch, std::string_view text)
        : m_owner(owner), m_scratch(scratch), m_tokens(scratch.tokens), m_text(text) {}

    // On success the value is the one token left.
    bool run() { return level(); }
    // Whether it failed because a text it built would pass the variables' limit.
    bool tooLong() const { return m_tooLong; }

    // The operand as text; numbers are written into `buffer`.
    static std::string_view textOf(const Token& t, char (&buffer)[12]) {
        switch (t.kind) {
        case Token::Kind::Text: return t.text;
        case Token::Kind::Variable: return t.variable->GetString();
        default: return CVariant::FormatInt(t.number, buffer);
        }
    }

private:
    static int32_t intOf(const Token& t) {
        switch (t.kind) {
        case Token::Kind::Text: return CVariant::ParseInt(t.text);
        case Token::Kind::Variable: return t.variable->GetInt();
        default: return t.number;
        }
    }
    static bool isString(const Token& t) {
        return t.kind == Token::Kind::Text ||
               (t.kind == Token::Kind::Variable && t.variable->IsString());
    }
    static bool isNumeric(const Token& t) {
        switch (t.kind) {
        case Token::Kind::Text: return CVariant::IsNumericText(t.text);
        case Token::Kind::Variable: return t.variable->IsNumeric();
        default: return true;
        }
    }

    // Operator starting at m_pos: its length, or 0. "+=" and the like, and a lone "!" or "=",
    // are not operators but name characters.
    std::size_t operatorAt(std::size_t pos, Op& op) const {
        const char c = m_text[pos];
        const char next = pos + 1 < m_text.size() ? m_text[pos + 1] : '\0';
        switch (c) {
        case '&': op = Op::And; return next == '&' ? 2 : 0;
        case '|': op = Op::Or; return next == '|' ? 2 : 0;
        case '!': op = Op::NotEqual; return next == '=' ? 2 : 0;
        case '=': op = Op::Equal; return next == '=' ? 2 : 0;
        case '<':
        case '>':
            if (next == '=') {
                op = c == '<' ? Op::LessEqual : Op::GreaterEqual;
                return 2;
            }
            op = c == '<' ? Op::Less : Op::Greater;
            break;
        case '%': op = Op::Mod; break;
        case '*': op = Op::Mul; break;
        case '+': op = Op::Add; break;
        case '-': op = Op::Sub; break;
        case '/': op = Op::Div; break;
        default: return 0;
        }
        return next == '&' || next == '|' || next == '=' ? 0 : 1;
    }

    uint8_t classOf(std::size_t pos) const {
        return m_owner.m_characters[static_cast<unsigned char>(m_text[pos])];
    }
    // Length of the character at `pos`, clipped to the text.
    std::size_t characterAt(std::size_t pos) const {
        const std::size_t length = classOf(pos) & kLengthMask;
        return length < m_text.size() - pos ? length : m_text.size() - pos;
    }

    // One nesting level, up to its ")" or the end of the text. Its value is left as the top
    // token, right where the enclosing level wants its next operand.
    bool level() {
        if (m_depth >= kMaxDepth) return false;
        ++m_depth;
        const bool ok = scanAndReduce();
        --m_depth;
        return ok;
    }

    bool scanAndReduce() {
        const std::size_t base = m_tokens.size();
        unsigned passes = 0;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            const uint8_t type = classOf(m_pos);
            if (type & kSpace) {
                ++m_pos;
                continue;
            }
            if (c == ')') {
                ++m_pos;
                break;
            }
            Op op;
            std::size_t length;
            if ((type & kSpecial) && (length = operatorAt(m_pos, op))) {
                m_tokens.push_back(Token::makeOperator(op));
                passes |= 1u << passOf(op);
                m_pos += length;
                continue;
            }
            // Whatever follows now is an operand, and two operands never stand side by side.
            if (m_tokens.size() > base && m_tokens.back().isOperand()) return false;
            bool ok;
            if (type & kDigit) {
                ok = number(base);
            } else if (type & kQuote) {
                ok = stringLiteral();
            } else if (c == '(') {
                ++m_pos;
                ok = level();
            } else {
                ok = name();
            }
            if (!ok) return false;
        }
        return reduce(base, passes);
    }

    bool number(std::size_t base) {
        const char* text = m_text.data();
        const std::size_t size = m_text.size();
        std::size_t pos = m_pos;
        int64_t value = 0;
        if (text[pos] == '0' && pos + 1 < size && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
            pos += 2;
            for (int digit; pos < size && (digit = hexValue(text[pos])) >= 0; ++pos)
                value = std::min<int64_t>(value * 16 + digit, INT32_MAX);
        } else {
            for (; pos < size && isDigit(text[pos]); ++pos)
                value = std::min<int64_t>(value * 10 + (text[pos] - '0'), INT32_MAX);
        }
        m_pos = pos;
        // An operator at the start or after another operator is this number's sign.
        const std::size_t count = m_tokens.size();
        if (count > base && !m_tokens[count - 1].isOperand() &&
            (count - 1 == base || !m_tokens[count - 2].isOperand())) {
            const Op sign = m_tokens[count - 1].op;
            if (sign == Op::Sub) value = -value;
            else if (sign != Op::Add) return false;
            m_tokens.pop_back();
        }
        m_tokens.push_back(Token::makeNumber(static_cast<int32_t>(value)));
        return true;
    }

    // Runs to the next quote character of the set; a backslash takes the next character as
    // it is. Multibyte characters are stepped over whole so that a trail byte is never seen
    // as a quote or a backslash. Without a closing quote the text ends the literal.
    bool stringLiteral() {
        const std::size_t start = ++m_pos;
        bool escapes = false;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (classOf(m_pos) & kQuote) break;
            if (c == '\\') {
                escapes = true;
                if (++m_pos == m_text.size()) break;
            }
            m_pos += characterAt(m_pos);
        }
        const std::string_view raw = m_text.substr(start, m_pos - start);
        if (m_pos < m_text.size()) ++m_pos; // the closing quote
        if (!escapes) {
            m_tokens.push_back(Token::makeText(raw));
            return true;
        }
        char* out = m_scratch.arena.allocate(raw.size());
        std::size_t length = 0;
        for (std::size_t i = 0; i < raw.size();) {
            if (raw[i] == '\\' && ++i == raw.size()) break;
            const std::size_t step = std::min<std::size_t>(
                m_owner.m_characters[static_cast<unsigned char>(raw[i])] & kLengthMask, raw.size() - i);
            std::memcpy(out + length, raw.data() + i, step);
            length += step;
            i += step;
        }
        m_tokens.push_back(Token::makeText({out, length}));
        return true;
    }

    // A name runs to white space, an operator, ")" or the end. "(...)" inside it is evaluated
    // and its text spliced in: with i = 3, "f.item(i)" names "f.item3".
    bool name() {
        const std::size_t slot = m_nameDepth;
        bool spliced = false;
        std::size_t pieceStart = m_pos;
        while (m_pos < m_text.size()) {
            // Plain single-byte name characters first, in registers.
            const uint8_t* types = m_owner.m_characters.data();
            const char* text = m_text.data();
            const std::size_t size = m_text.size();
            std::size_t pos = m_pos;
            while (!(types[static_cast<unsigned char>(text[pos])] & kSpecial))
                if (++pos == size) break;
            m_pos = pos;
            if (pos == size) break;
            const uint8_t type = types[static_cast<unsigned char>(text[pos])];
            const char c = text[pos];
            Op op;
            if ((type & kSpace) || c == ')' || operatorAt(m_pos, op)) break;
            if (type & kQuote) return false;
            if (c == '(') {
                if (m_scratch.names.size() <= slot) m_scratch.names.resize(slot + 1);
                const std::string_view piece = m_text.substr(pieceStart, m_pos - pieceStart);
                if (spliced) m_scratch.names[slot].append(piece);
                else m_scratch.names[slot].assign(piece);
                spliced = true;
                ++m_pos;
                ++m_nameDepth;
                const bool ok = level();
                --m_nameDepth;
                if (!ok) return false;
                char buffer[12];
                const std::string_view inner = textOf(m_tokens.back(), buffer);
                if (!fits(m_scratch.names[slot].size(), inner.size())) return false;
                m_scratch.names[slot].append(inner);
                m_tokens.pop_back();
                pieceStart = m_pos;
                continue;
            }
            m_pos += characterAt(m_pos);
        }
        const std::string_view tail = m_text.substr(pieceStart, m_pos - pieceStart);
        std::string_view name = tail;
        if (spliced) {
            if (!fits(m_scratch.names[slot].size(), tail.size())) return false;
            name = m_scratch.names[slot].append(tail);
        }

        const CVariant* value = m_owner.Find(name);
        if (!value) {
            // Mentioning a variable defines it, whether or not its value matters.
            m_owner.SetInt(name, 0);
            value = m_owner.Find(name);
            if (!value) return false;
        }
        m_tokens.push_back(Token::makeVariable(value));
        return true;
    }

    bool reduce(std::size_t base, unsigned passes) {
        const std::size_t size = m_tokens.size();
        if (size == base) return false; // "" and "()"
        // The commonest level by far: one operand, one operator, one operand.
        if (size == base + 3 && m_tokens[base].isOperand() && !m_tokens[base + 1].isOperand() &&
            m_tokens[base + 2].isOperand()) {
            if (!apply(m_tokens[base + 1].op, m_tokens[base], m_tokens[base + 2])) return false;
            m_tokens.truncate(base + 1);
            return true;
        }
        for (; passes; passes &= passes - 1) {
            const int pass = std::countr_zero(passes);
            const std::size_t count = m_tokens.size();
            std::size_t write = base;
            for (std::size_t read = base; read < count;) {
                const Token& token = m_tokens[read];
                if (token.isOperand() || passOf(token.op) != pass) {
                    if (write != read) m_tokens[write] = m_tokens[read];
                    ++write;
                    ++read;
                    continue;
                }
                if (write == base || !m_tokens[write - 1].isOperand()) return false;
                if (read + 1 >= count || !m_tokens[read + 1].isOperand()) return false;
                if (!apply(token.op, m_tokens[write - 1], m_tokens[read + 1])) return false;
                read += 2;
            }
            m_tokens.truncate(write);
        }
        return m_tokens.size() == base + 1 && m_tokens[base].isOperand();
    }

    // left = left op right; false when the operation is invalid (a zero divisor).
    bool apply(Op op, Token& left, const Token& right) {
        switch (op) {
        case Op::Mul: return setNumber(left, wrap(int64_t{intOf(left)} * intOf(right)));
        case Op::Div:
        case Op::Mod: {
            const int32_t a = intOf(left), b = intOf(right);
            if (b == 0) return false;
            // INT_MIN / -1 would trap; it wraps like every other overflow here.
            if (b == -1) return setNumber(left, op == Op::Div ? wrap(-int64_t{a}) : 0);
            return setNumber(left, op == Op::Div ? a / b : a % b);
        }
        case Op::Add:
            if (isNumeric(left) && isNumeric(right))
                return setNumber(left, wrap(int64_t{intOf(left)} + intOf(right)));
            return concat(left, right);
        case Op::Sub: return setNumber(left, wrap(int64_t{intOf(left)} - intOf(right)));
        case Op::Less: return setNumber(left, intOf(left) < intOf(right));
        case Op::Greater: return setNumber(left, intOf(left) > intOf(right));
        case Op::LessEqual: return setNumber(left, intOf(left) <= intOf(right));
        case Op::GreaterEqual: return setNumber(left, intOf(left) >= intOf(right));
        case Op::Equal:
        case Op::NotEqual: {
            bool equal;
            if (!isString(left) && !isString(right)) {
                equal = intOf(left) == intOf(right);
            } else {
                char leftBuffer[12], rightBuffer[12];
                equal = textOf(left, leftBuffer) == textOf(right, rightBuffer);
            }
            return setNumber(left, equal == (op == Op::Equal));
        }
        case Op::And: return setNumber(left, intOf(left) != 0 && intOf(right) != 0);
        case Op::Or: return setNumber(left, intOf(left) != 0 || intOf(right) != 0);
        }
        return false;
    }

    static bool setNumber(Token& token, int32_t value) {
        token = Token::makeNumber(value);
        return true;
    }

    bool concat(Token& left, const Token& right) {
        char leftBuffer[12], rightBuffer[12];
        const std::string_view a = textOf(left, leftBuffer), b = textOf(right, rightBuffer);
        if (!fits(a.size(), b.size())) return false;
        left = Token::makeText(m_scratch.arena.concat(a, b));
        return true;
    }

    // Texts and names are built no longer than a variable may hold: a script doubling a text
    // in a loop must fail its tag, not exhaust memory.
    bool fits(std::size_t have, std::size_t added) {
        if (added <= kMaxTextBytes - std::min(have, kMaxTextBytes)) return true;
        m_tooLong = true;
        return false;
    }

    CCompute& m_owner;
    Scratch& m_scratch;
    TokenStack& m_tokens;
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_depth = 0;
    std::size_t m_nameDepth = 0;
    bool m_tooLong = false;
};

CCompute::CCompute() : m_encoding(engineEncoding()) { buildCharacterTable({}); }

void CCompute::buildCharacterTable(std::string_view quotes) {
    for (std::size_t c = 0; c < m_characters.size(); ++c) {
        uint8_t type = static_cast<uint8_t>(characterLength(m_encoding, static_cast<unsigned char>(c)));
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') type |= kSpace | kSpecial;
        if (c >= '0' && c <= '9') type |= kDigit;
        if ((type & kLengthMask) > 1) type |= kSpecial; // names step over it whole
        if (std::string_view("()&|!=<>%*+-/").find(static_cast<char>(c)) != std::string_view::npos)
            type |= kSpecial;
        m_characters[c] = type;
    }
    for (char quote : quotes) AddQuoteCharacter(quote);
}

void CCompute::AddQuoteCharacter(char quote) {
    m_characters[static_cast<unsigned char>(quote)] |= kQuote | kSpecial;
}

void CCompute::SetTextEncoding(TextEncoding encoding) {
    m_encoding = encoding;
    buildCharacterTable(QuoteCharacters());
}

CCompute::~CCompute() = default;

std::string CCompute::Evaluate(std::string_view expression) {
    std::string result;
    Evaluate(expression, result);
    return result;
}

bool CCompute::Evaluate(std::string_view expression, std::string& result, bool* tooLong) {
    if (tooLong) *tooLong = false;
    if (m_evaluating) {
        // A derived store whose Find or SetInt evaluates again: scratch of its own, so that
        // the evaluation under way keeps its tokens.
        Scratch own;
        return evaluateWith(own, expression, result, tooLong);
    }
    if (!m_scratch) m_scratch = std::make_unique<Scratch>();
    m_evaluating = true;
    struct Busy {
        bool& flag;
        ~Busy() { flag = false; }
    } busy{m_evaluating};
    return evaluateWith(*m_scratch, expression, result, tooLong);
}

bool CCompute::evaluateWith(Scratch& scratch, std::string_view expression, std::string& result,
                            bool* tooLong) {
    struct Sweep {
        Scratch& scratch;
        ~Sweep() { scratch.reset(); }
    } sweep{scratch};
    Evaluation evaluation(*this, scratch, expression);
    if (!evaluation.run()) {
        result.clear();
        if (tooLong) *tooLong = evaluation.tooLong();
        return false;
    }
    char buffer[12];
    result.assign(Evaluation::textOf(scratch.tokens[0], buffer));
    return true;
}

std::string CCompute::QuoteCharacters() const {
    std::string quotes;
    for (std::size_t c = 0; c < m_characters.size(); ++c)
        if (m_characters[c] & kQuote) quotes.push_back(static_cast<char>(c));
    return quotes;
}

void CCompute::SetQuoteCharacters(std::string_view quotes) { buildCharacterTable(quotes); }

} // namespace kadrell
