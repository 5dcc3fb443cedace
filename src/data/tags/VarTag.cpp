/*
 * Carries out the `var` tag. run either stores the `data` attribute in the named variable, or
 * looks up `system` in a static table of member functions and calls the match; a value not in the
 * table goes to the engine query. Each function reads attributes from the script block, computes a
 * text or number, and writes it with store or SetInt into the shared variable store. Array results
 * use the keys name.size and name.0, name.1 and so on, which implode reads and explode writes.
 * Errors go to the error sink and, where reported, leave the target variable unchanged.
 */
#include "data/tags/VarTag.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zlib.h>

#include "core/Base64.h"
#include "core/CDynamicVariables.h"
#include "core/Encoding.h"
#include "core/IntegerReading.h"
#include "data/file/ArchiveFormat.h"
#include "data/file/CPackFile.h"
#include "data/file/HostFileSystem.h"
#include "data/tags/SaveFolderScope.h"
#include "data/tags/TextDetection.h"

namespace kadrell {

namespace {

// File contents are checksummed in blocks of 1 MiB rather than read whole.
constexpr std::size_t kReadBlock = 1048576;
// Each element of an explode is a variable of its own; a text of nothing but delimiters must
// not turn into tens of millions of them.
constexpr std::size_t kMaxElements = std::size_t{1} << 20;

// A switch attribute: on when given with any value but exactly "0".
bool flagOn(const CScriptBlock& block, std::string_view key) {
    // An attribute given with an empty value still counts as on, since only the text "0" turns it
    // off.
    const std::string* value = block.find(key);
    return value && *value != "0";
}

// Advances by characterLengthAt at each step, so the result counts characters rather than bytes.
// For example, the UTF-8 text "aあ" is 4 bytes and counts 2.
std::size_t countCharacters(std::string_view text, TextEncoding encoding) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += characterLengthAt(encoding, text, i)) ++count;
    return count;
}

// Byte offset after `count` characters from `start`, stopping at the end of the text.
std::size_t skipCharacters(std::string_view text, std::size_t start, int64_t count,
                           TextEncoding encoding) {
    // A count of zero or less returns `start` unchanged. A count beyond the end stops at
    // text.size(), which lets substr clip a character range to the text.
    std::size_t i = start;
    for (int64_t k = 0; k < count && i < text.size(); ++k) i += characterLengthAt(encoding, text, i);
    return i;
}

// Maps the script's encoding names to the names given to convertText. Any other name, the empty
// one included, gives nullptr, which convertEncoding treats as unknown.
const char* iconvNameOfScriptEncoding(std::string_view name) {
    if (name == "sjis") return "CP932";
    if (name == "euc") return "EUC-JP";
    if (name == "jis") return "ISO-2022-JP";
    if (name == "utf8") return "UTF-8";
    return nullptr;
}

// Ascii gives nullptr so that convertEncoding stores pure ASCII text unchanged instead of
// converting it.
const char* iconvNameOf(DetectedEncoding encoding) {
    switch (encoding) {
    case DetectedEncoding::Ascii: return nullptr; // the same bytes in every candidate
    case DetectedEncoding::Utf8: return "UTF-8";
    case DetectedEncoding::Jis: return "ISO-2022-JP";
    case DetectedEncoding::ShiftJis: return "CP932";
    case DetectedEncoding::EucJp: return "EUC-JP";
    }
    return nullptr;
}

// Writes one 16-bit code unit as UTF-8 in 1 to 3 bytes. For example, 0x3042 becomes 0xE3 0x81
// 0x82: the top 4 bits, then the next 6, then the low 6.
void appendUtf8(std::string& out, uint16_t unit) {
    // A lone surrogate has no UTF-8 form; it becomes the replacement character.
    if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    if (unit < 0x80) {
        out.push_back(static_cast<char>(unit));
    } else if (unit < 0x800) {
        out.push_back(static_cast<char>(0xC0 | unit >> 6));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | unit >> 12));
        out.push_back(static_cast<char>(0x80 | (unit >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
    }
}

// Returns the value of one hex digit in either case, or -1 to mark where a digit run ends.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// HMAC with SHA-1. A key longer than the 64-byte block is first replaced by its digest. The key is
// zero-padded to the block, the inner hash covers the key XOR 0x36 followed by the message, and
// the outer hash covers the key XOR 0x5C followed by the inner digest. The result is the raw
// digest bytes, not hex.
std::string hmacSha1(std::string_view key, std::string_view message) {
    constexpr std::size_t kBlock = 64;
    std::array<uint8_t, kBlock> padded{};
    if (key.size() > kBlock) {
        const ArchiveKey digest = sha1Digest(reinterpret_cast<const uint8_t*>(key.data()), key.size());
        std::copy(digest.begin(), digest.end(), padded.begin());
    } else {
        std::copy(key.begin(), key.end(), padded.begin());
    }
    std::vector<uint8_t> inner(kBlock + message.size());
    for (std::size_t i = 0; i < kBlock; ++i) inner[i] = padded[i] ^ 0x36;
    std::copy(message.begin(), message.end(), inner.begin() + kBlock);
    const ArchiveKey innerDigest = sha1Digest(inner.data(), inner.size());

    std::vector<uint8_t> outer(kBlock + innerDigest.size());
    for (std::size_t i = 0; i < kBlock; ++i) outer[i] = padded[i] ^ 0x5C;
    std::copy(innerDigest.begin(), innerDigest.end(), outer.begin() + kBlock);
    const ArchiveKey digest = sha1Digest(outer.data(), outer.size());
    return std::string(digest.begin(), digest.end());
}

// Replaces every `pattern` that starts on a character boundary; returns how many there were.
std::size_t replaceAll(std::string& text, std::string_view pattern, std::string_view value,
                       TextEncoding encoding) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        // After a match, scanning resumes past the inserted value, so a value that contains the
        // pattern is never matched again.
        if (text.compare(i, pattern.size(), pattern) == 0) {
            text.replace(i, pattern.size(), value);
            i += value.size();
            ++count;
        } else {
            // Stepping whole characters means a pattern is never matched against a trail byte of a
            // multibyte character.
            i += characterLengthAt(encoding, text, i);
        }
    }
    return count;
}

// 16 bytes hold any int written with %d or %02d, including its sign and the terminating zero.
std::string formatNumber(const char* format, int value) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Replaces the long form, or the short form only where the long one does not occur.
void replaceField(std::string& text, std::string_view longForm, std::string_view shortForm,
                  int value, const char* longFormat, TextEncoding encoding) {
    // Digits never contain the letters of a pattern, so later replacements cannot hit text written
    // earlier.
    if (replaceAll(text, longForm, formatNumber(longFormat, value), encoding) == 0)
        replaceAll(text, shortForm, formatNumber("%d", value), encoding);
}

} // namespace

// Keeps references to the variable store and the random source, so both must outlive the tag. The
// error sink, query and clock may be empty.
CVarTag::CVarTag(CKadrellVariables& variables, CEngineRandom& random, TagErrorSink errors,
                 EngineQuery query, VirtualClock clock)
    : m_variables(variables), m_random(random), m_errors(std::move(errors)),
      m_query(std::move(query)), m_clock(std::move(clock)) {}

// The table is built once, on the first call. Its keys view string literals, so they stay valid.
// "file_exists" and "file_exist" both lead to fileExists.
CVarTag::Function CVarTag::functionFor(const std::string& system) {
    static const std::unordered_map<std::string_view, Function> functions = {
        {"var_exist", &CVarTag::varExist},
        {"delete", &CVarTag::erase},
        {"array", &CVarTag::array},
        {"random", &CVarTag::random},
        {"length", &CVarTag::length},
        {"find", &CVarTag::find},
        {"substr", &CVarTag::substr},
        {"implode", &CVarTag::implode},
        {"explode", &CVarTag::explode},
        {"convert_encoding", &CVarTag::convertEncoding},
        {"to_utf8", &CVarTag::toUtf8},
        {"to_sjis", &CVarTag::toSjis},
        {"character_reference_to_utf8", &CVarTag::characterReferenceToUtf8},
        {"url_encode", &CVarTag::urlEncode},
        {"url_decode", &CVarTag::urlDecode},
        {"base64_encode", &CVarTag::base64},
        {"hmac_sha1_base64", &CVarTag::hmacSha1Base64},
        {"date", &CVarTag::date},
        {"unixtime", &CVarTag::unixTime},
        {"os", &CVarTag::os},
        {"file_exists", &CVarTag::fileExists},
        {"file_exist", &CVarTag::fileExists},
        {"file_update_time", &CVarTag::fileUpdateTime},
        {"file_crc", &CVarTag::fileCrc},
        {"get_exe_parameter", &CVarTag::exeParameters},
    };
    const auto found = functions.find(system);
    return found == functions.end() ? nullptr : found->second;
}

// `data` wins over `system` when both are given. An empty `system` does nothing. An unknown one
// goes to m_query, whose answer is not used here; without a query it is silently ignored.
void CVarTag::run(const CScriptBlock& block) {
    const std::string& name = block.get("name");
    if (const std::string* data = block.find("data")) {
        store(block, name, *data);
        return;
    }
    const std::string& system = block.get("system");
    if (system.empty()) return;
    if (const Function function = functionFor(system)) (this->*function)(block, name);
    else if (m_query) m_query(system, block);
}

void CVarTag::fail(const CScriptBlock& block, std::string_view utf8Message) const {
    if (m_errors) m_errors(block, utf8Message);
}

// The variable keeps its old value when SetString refuses the text as too long.
void CVarTag::store(const CScriptBlock& block, const std::string& name, std::string_view text) {
    if (m_variables.SetString(name, text)) failTooLong(block);
}

void CVarTag::failTooLong(const CScriptBlock& block) const {
    // Shifting right by 20 turns the byte limit into whole MiB for the message.
    fail(block, "the result would be longer than the " + std::to_string(CVariables::kMaxTextBytes >> 20) +
                    " MiB a variable may hold; the variable keeps its value");
}

void CVarTag::varExist(const CScriptBlock& block, const std::string& name) {
    const std::string& target = block.get("target");
    bool exists;
    // With `local`, only the top frame is searched, and no frame at all means the variable does
    // not exist.
    if (flagOn(block, "local")) {
        const CKadrellVariables* frame = m_variables.TopFrame();
        exists = frame && frame->Find(target);
    } else {
        exists = m_variables.Find(target) != nullptr;
    }
    m_variables.SetInt(name, exists ? 1 : 0);
}

void CVarTag::erase(const CScriptBlock&, const std::string& name) { m_variables.Erase(name); }

// Only name.size is reset to 0. Any name.0, name.1 entries already present are left as they are,
// but implode no longer reaches them.
void CVarTag::array(const CScriptBlock&, const std::string& name) {
    m_variables.SetInt(name + ".size", 0);
}

void CVarTag::random(const CScriptBlock& block, const std::string& name) {
    const std::string* min = block.find("min");
    const std::string* max = block.find("max");
    // Without both bounds, the raw draw is stored, truncated to 32 bits.
    if (!min || !max) {
        m_variables.SetInt(name, static_cast<int32_t>(m_random.draw()));
        return;
    }
    // 64 bits: the span of the whole int range does not fit in 32.
    const int64_t low = readInteger(*min), high = readInteger(*max);
    if (high < low) {
        fail(block, "maxパラメータにminパラメータより小さい値が設定されています。");
        return;
    }
    // For example, min 1 and max 6 give span 6, and the result is 1 plus the draw modulo 6.
    const int64_t span = high - low + 1;
    m_variables.SetInt(name, static_cast<int32_t>(low + static_cast<int64_t>(m_random.draw()) % span));
}

void CVarTag::length(const CScriptBlock& block, const std::string& name) {
    const std::string& source = block.get("source");
    const std::string& mode = block.get("mode");
    // Mode 0 or no mode counts bytes; mode 1 counts characters in the engine encoding. Any other
    // mode stores nothing.
    if (mode.empty() || mode == "0")
        m_variables.SetInt(name, static_cast<int32_t>(source.size()));
    else if (mode == "1")
        m_variables.SetInt(name, static_cast<int32_t>(countCharacters(source, engineEncoding())));
}

void CVarTag::find(const CScriptBlock& block, const std::string& name) {
    const std::string& source = block.get("source");
    const std::string& needle = block.get("string");
    // Nothing to look for is never found (so an empty text gives -1 whatever is asked).
    const std::size_t at = needle.empty() ? std::string::npos : source.find(needle);
    // The position is a byte offset even where characters are multibyte.
    m_variables.SetInt(name, at == std::string::npos ? -1 : static_cast<int32_t>(at));
}

void CVarTag::substr(const CScriptBlock& block, const std::string& name) {
    const std::string& source = block.get("source");
    const int64_t position = readInteger(block.get("position"));
    const int64_t length = readInteger(block.get("length"));
    if (position < 0 || length < 0) {
        fail(block, "positionパラメータまたはlengthパラメータに負の値が設定されています。");
        return;
    }
    // The range test counts bytes even in mode 1. There, skipCharacters stops at the end of the
    // text, so a character range that runs past the end is clipped instead of refused.
    if (position + length > static_cast<int64_t>(source.size())) {
        fail(block, "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。");
        return;
    }
    const std::string& mode = block.get("mode");
    if (mode.empty() || mode == "0") {
        store(block, name, std::string_view(source).substr(static_cast<std::size_t>(position),
                                                                    static_cast<std::size_t>(length)));
    } else if (mode == "1") {
        const TextEncoding encoding = engineEncoding();
        const std::size_t start = skipCharacters(source, 0, position, encoding);
        const std::size_t end = skipCharacters(source, start, length, encoding);
        store(block, name, std::string_view(source).substr(start, end - start));
    }
}

void CVarTag::implode(const CScriptBlock& block, const std::string& name) {
    const std::string* source = block.find("source");
    // Without a source array the tag does nothing, and the target variable is not touched.
    if (!source) return;
    const std::string* given = block.find("delimiter");
    const std::string_view delimiter = given ? std::string_view(*given) : std::string_view(",");
    // The size comes from source.size. A size of zero or less stores an empty text.
    const int32_t count = m_variables.GetInt(*source + ".size");
    std::string joined;
    std::string key = *source + ".";
    const std::size_t prefix = key.size();
    for (int32_t i = 0; i < count; ++i) {
        key.resize(prefix);
        key += std::to_string(i);
        const std::string& element = m_variables.GetString(key);
        // A huge size alone would otherwise join gigabytes of delimiters.
        if (joined.size() + delimiter.size() + element.size() > CVariables::kMaxTextBytes) {
            failTooLong(block);
            return;
        }
        if (i > 0) joined += delimiter;
        joined += element;
    }
    store(block, name, joined);
}

// Splits the source into name.0, name.1 and so on, and writes name.size. An empty source gives one
// empty element. For example, "a,b" gives "a" and "b" with size 2, and "a\,b" gives the single
// element "a,b".
void CVarTag::explode(const CScriptBlock& block, const std::string& name) {
    const std::string* source = block.find("source");
    if (!source) return;
    const std::string_view text = *source;
    const TextEncoding encoding = engineEncoding();
    const std::string* givenDelimiter = block.find("delimiter");
    const std::string_view delimiter = givenDelimiter ? std::string_view(*givenDelimiter) : ",";
    const std::string* givenEscape = block.find("escape");
    const std::string_view escapeText = givenEscape ? std::string_view(*givenEscape) : "\\";
    // Each character of the escape attribute is an escape character of its own. An empty attribute
    // means nothing escapes.
    std::vector<std::string_view> escapes;
    for (std::size_t i = 0; i < escapeText.size();) {
        const std::size_t n = characterLengthAt(encoding, escapeText, i);
        escapes.push_back(escapeText.substr(i, n));
        i += n;
    }

    std::vector<std::string> elements(1);
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t n = characterLengthAt(encoding, text, i);
        const std::string_view character = text.substr(i, n);
        if (std::find(escapes.begin(), escapes.end(), character) != escapes.end()) {
            i += n;
            // An escape at the end of the text, or before a newline, is dropped; the newline
            // itself is then read as ordinary text.
            if (i >= text.size() || text[i] == '\n') continue;
            const std::size_t next = characterLengthAt(encoding, text, i);
            elements.back().append(text.substr(i, next));
            i += next;
            continue;
        }
        // An empty delimiter would match everywhere without moving on: it never matches.
        if (!delimiter.empty()) {
            const std::string_view rest = text.substr(i);
            // A delimiter cut short by the end of the text still counts. With delimiter "::", the
            // text "a:" gives "a" and "".
            if (rest.starts_with(delimiter) ||
                (rest.size() < delimiter.size() && delimiter.starts_with(rest))) {
                if (elements.size() == kMaxElements) {
                    fail(block, "the text splits into more than " + std::to_string(kMaxElements) +
                                    " elements; nothing is stored");
                    return;
                }
                elements.emplace_back();
                i += std::min(delimiter.size(), rest.size());
                continue;
            }
        }
        elements.back().append(character);
        i += n;
    }

    // The size is written before the elements, so it is set even if storing an element fails.
    m_variables.SetInt(name + ".size", static_cast<int32_t>(elements.size()));
    std::string key = name + ".";
    const std::size_t prefix = key.size();
    for (std::size_t k = 0; k < elements.size(); ++k) {
        key.resize(prefix);
        key += std::to_string(k);
        store(block, key, elements[k]);
    }
}

void CVarTag::convertEncoding(const CScriptBlock& block, const std::string& name) {
    // A missing `to` is reported before the source is checked, and an unknown `to` name is
    // reported as an error too.
    if (!block.has("to")) {
        fail(block, "変換先文字コード(to)の指定がありません。");
        return;
    }
    const std::string* source = block.find("source");
    if (!source) {
        fail(block, "変換元(source)の指定がありません。");
        return;
    }
    const char* to = iconvNameOfScriptEncoding(block.get("to"));
    if (!to) {
        fail(block, "変換先文字コード(to)の指定が不正です。");
        return;
    }
    const char* from = iconvNameOfScriptEncoding(block.get("from"));
    // A missing or unknown `from` falls back to detection on the source bytes.
    if (!from) from = iconvNameOf(detectTextEncoding(*source));
    // Pure ASCII text, or text already in the target encoding, is stored without conversion.
    if (!from || std::string_view(from) == to) {
        store(block, name, *source);
        return;
    }
    // A failed conversion stores an empty text rather than keeping the source.
    store(block, name, convertText(*source, from, to).value_or(std::string()));
}

void CVarTag::toUtf8(const CScriptBlock& block, const std::string& name) {
    // The source is read as CP932 whatever the engine encoding is; a failed conversion stores an
    // empty text.
    store(block, name, convertText(block.get("source"), "CP932", "UTF-8").value_or(std::string()));
}

void CVarTag::toSjis(const CScriptBlock& block, const std::string& name) {
    store(block, name, convertText(block.get("source"), "UTF-8", "CP932").value_or(std::string()));
}

// Replaces decimal "&#N;" and hex "&#xN;" references with UTF-8 and copies every other byte as it
// is. For example, "&#x41;" and "&#65601;" both give "A", because 65601 & 0xFFFF is 65.
void CVarTag::characterReferenceToUtf8(const CScriptBlock& block, const std::string& name) {
    const std::string& text = block.get("source");
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '#') {
            std::size_t j = i + 2;
            const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
            if (hex) ++j;
            const std::size_t digitsStart = j;
            uint32_t value = 0; // wraps, which keeps it right modulo 65536
            while (j < text.size()) {
                const int digit = hex ? hexValue(text[j]) : (text[j] >= '0' && text[j] <= '9' ? text[j] - '0' : -1);
                if (digit < 0) break;
                value = value * (hex ? 16u : 10u) + static_cast<uint32_t>(digit);
                ++j;
            }
            if (j > digitsStart) {
                appendUtf8(out, static_cast<uint16_t>(value & 0xFFFF));
                // The terminator goes; the output is UTF-8, so a multibyte one goes whole.
                if (j < text.size()) j += characterLengthAt(TextEncoding::Utf8, text, j);
                i = j;
                continue;
            }
            // "&#" without digits is ordinary text.
        }
        out.push_back(text[i]);
        ++i;
    }
    store(block, name, out);
}

// Percent-encodes every byte outside the unreserved set A-Z, a-z, 0-9, "-", ".", "_" and "~",
// using upper-case hex. A space becomes "%20", never "+".
void CVarTag::urlEncode(const CScriptBlock& block, const std::string& name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string& text = block.get("source");
    std::string out;
    out.reserve(text.size() * 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 15]);
        }
    }
    store(block, name, out);
}

void CVarTag::urlDecode(const CScriptBlock& block, const std::string& name) {
    const std::string& text = block.get("source");
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A plus sign decodes to a space, as in form data.
        if (c == '+') {
            out.push_back(' ');
            ++i;
        } else if (c == '%') {
            // Up to two hex digits are read, fewer at the end of the text. For example, "%41"
            // gives "A".
            const std::size_t taken = std::min<std::size_t>(2, text.size() - i - 1);
            int value = 0;
            for (std::size_t k = 1; k <= taken; ++k) {
                const int digit = hexValue(text[i + k]);
                if (digit < 0) break;
                value = value * 16 + digit;
            }
            out.push_back(static_cast<char>(value));
            i += 1 + taken;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    store(block, name, out);
}

void CVarTag::base64(const CScriptBlock& block, const std::string& name) {
    store(block, name, base64Encode(block.get("source")));
}

void CVarTag::hmacSha1Base64(const CScriptBlock& block, const std::string& name) {
    store(block, name, base64Encode(hmacSha1(block.get("key"), block.get("message"))));
}

// The virtual clock, when set, replaces the host's clock for every date query.
std::time_t CVarTag::now() const {
    return m_clock ? m_clock() : std::time(nullptr);
}

void CVarTag::date(const CScriptBlock& block, const std::string& name) {
    const std::string* given = block.find("unixtime");
    const std::time_t time = given ? static_cast<std::time_t>(readInteger(*given)) : now();
    std::tm local{};
    // With a virtual clock the time is broken down in UTC, otherwise in local time. If that fails,
    // none of the six fields is written.
    if (!(m_clock ? gmtime_r(&time, &local) : localtime_r(&time, &local))) return;
    m_variables.SetInt(name + ".year", local.tm_year + 1900);
    m_variables.SetInt(name + ".month", local.tm_mon + 1);
    m_variables.SetInt(name + ".day", local.tm_mday);
    m_variables.SetInt(name + ".hour", local.tm_hour);
    m_variables.SetInt(name + ".minute", local.tm_min);
    m_variables.SetInt(name + ".second", local.tm_sec);
}

void CVarTag::unixTime(const CScriptBlock&, const std::string& name) {
    // Seconds since 1970, truncated to 32 bits.
    m_variables.SetInt(name, static_cast<int32_t>(now()));
}

void CVarTag::os(const CScriptBlock& block, const std::string& name) {
    // Games choose their desktop behaviour by this answer.
    store(block, name, "windows");
}

void CVarTag::fileExists(const CScriptBlock& block, const std::string& name) {
    bool exists = false;
    {
        std::optional<CSaveFolderScope> saveFolder;
        // The save folder is entered only when `save` is on.
        if (flagOn(block, "save")) saveFolder.emplace();
        // A save folder that cannot be entered holds nothing; the game folder must not answer.
        if (!saveFolder || saveFolder->entered()) {
            CKadrellPackFile file;
            // Open returns zero on success, so exists is true when the file opens.
            exists = !file.Open(block.get("file"));
        }
    }
    // The inner block ends the save-folder scope and closes the file before the answer is written.
    m_variables.SetInt(name, exists ? 1 : 0);
}

void CVarTag::fileUpdateTime(const CScriptBlock& block, const std::string& name) {
    std::optional<std::time_t> modified;
    {
        CSaveFolderScope saveFolder;
        const std::string& file = block.get("file");
        struct stat info;
        // Only a regular file counts. The name passes through hostPath and resolveHostPathCase, so
        // its case need not match the file on disk.
        if (saveFolder.entered() && !file.empty() &&
            ::stat(resolveHostPathCase(hostPath(file, engineEncoding())).c_str(), &info) == 0 &&
            S_ISREG(info.st_mode))
            modified = info.st_mtime;
    }
    std::tm local{};
    if (!modified || !localtime_r(&*modified, &local)) {
        // A missing file stores the `noexist` attribute as given.
        store(block, name, block.get("noexist"));
        return;
    }
    const TextEncoding encoding = engineEncoding();
    std::string text = block.get("format");
    // The default format gives, for example, "2001/02/03 04:05:06".
    if (text.empty()) text = "yyyy/MM/dd hh:mm:ss";
    const int year = local.tm_year + 1900;
    // Four-digit "yyyy" wins; only without it does "yy" become the last two digits, zero-padded.
    if (replaceAll(text, "yyyy", formatNumber("%d", year), encoding) == 0)
        replaceAll(text, "yy", formatNumber("%02d", year % 100), encoding);
    // Month is done before minute; the patterns are case-sensitive, so "MM" and "mm" do not
    // collide.
    replaceField(text, "MM", "M", local.tm_mon + 1, "%02d", encoding);
    replaceField(text, "dd", "d", local.tm_mday, "%02d", encoding);
    replaceField(text, "hh", "h", local.tm_hour, "%02d", encoding);
    replaceField(text, "mm", "m", local.tm_min, "%02d", encoding);
    replaceField(text, "ss", "s", local.tm_sec, "%02d", encoding);
    store(block, name, text);
}

void CVarTag::fileCrc(const CScriptBlock& block, const std::string& name) {
    CKadrellPackFile file;
    // A file that cannot be opened stores an empty text.
    if (file.Open(block.get("file"))) {
        store(block, name, "");
        return;
    }
    // zlib's crc32 is seeded with its own initial value and then fed the file block by block, so
    // the result equals the CRC of the whole file.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::vector<uint8_t> buffer(kReadBlock);
    while (const std::size_t got = file.Read(buffer.data(), buffer.size()))
        crc = ::crc32(crc, buffer.data(), static_cast<uInt>(got));
    const bool zerox = flagOn(block, "zerox"), caps = flagOn(block, "caps");
    // `zerox` adds "0x" and `caps` switches to upper-case hex. There is no zero padding, so a CRC
    // of 0xABCD prints as "abcd".
    const char* format = zerox ? (caps ? "0x%X" : "0x%x") : (caps ? "%X" : "%x");
    char text[16];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(crc));
    store(block, name, text);
}

void CVarTag::exeParameters(const CScriptBlock& block, const std::string& name) {
    const auto arguments = CDynamicVariables::instance().getMap("ApplicationArguments");
    // Each program argument goes to name.key. Keys already stored under name but absent from the
    // map are left unchanged.
    for (const auto& [key, value] : arguments) store(block, name + "." + key, value);
}

} // namespace kadrell
