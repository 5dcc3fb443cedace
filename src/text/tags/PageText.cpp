/*
 * Turns a recorded page into readable UTF-8 text. CPageReader builds up text as blocks are added
 * and empties it on take; readableText reads a whole page, and linkText reads only the blocks
 * inside one link.
 */
#include "text/tags/PageText.h"

#include <utility>

#include "core/Encoding.h"

namespace kadrell {

void CPageReader::add(const CScriptBlock& block) {
    const std::string& name = block.name();
    if (name == "print") {
        // Prints inside a ruby group are skipped because the group's reading stands for it.
        if (!m_inRuby) m_text += toUtf8(block.get("data"), engineEncoding());
    } else if (name == "ruby") {
        m_inRuby = true;
        m_text += toUtf8(block.get("text"), engineEncoding());
    } else if (name == "/ruby") {
        m_inRuby = false;
    } else if (name == "rt") {
        // A line break adds one space unless the text is empty or already ends in a space, so
        // several breaks in a row give a single space.
        if (!m_text.empty() && m_text.back() != ' ') m_text += ' ';
    }
}

std::string CPageReader::take() {
    while (!m_text.empty() && m_text.back() == ' ') m_text.pop_back();
    // Trailing spaces are trimmed, and the reader is left empty for the next take.
    return std::exchange(m_text, std::string());
}

std::string readableText(const std::vector<CScriptBlock>& blocks) {
    CPageReader reader;
    for (const CScriptBlock& block : blocks) reader.add(block);
    return reader.take();
}

std::string linkText(const std::vector<CScriptBlock>& blocks, std::size_t index) {
    CPageReader reader;
    std::size_t links = 0;
    bool inside = false;
    for (const CScriptBlock& block : blocks) {
        if (block.name() == "link") {
            if (inside) break; // a link left open ends where the next one starts
            // Counts each link as it opens. For index 1, the first link leaves inside false and
            // counts 1, and the second sets inside true.
            inside = links++ == index;
            continue;
        }
        if (block.name() == "/link" && inside) break;
        if (inside) reader.add(block);
    }
    return reader.take();
}

} // namespace kadrell
