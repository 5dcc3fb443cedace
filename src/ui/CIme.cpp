/*
 * Keeps the captured text and redraws the whole message layer from it after every change. The
 * typing calls edit the committed text, the composition or the candidates, and each ends in
 * redraw, which also hands the committed text to the change handler. Enter marks the capture
 * finished; from then on isActive is false and every typing call returns false until start is
 * called again. stop resets the layer, text and flags but keeps the handlers.
 */
#include "ui/CIme.h"

#include "text/CTextLayer.h"
#include "ui/Utf8Text.h"

namespace kadrell {

CIme::~CIme() = default;

// stop runs first so that a previous capture's composition, candidates and finished flag do not
// carry over. The redraw then reports the default text to the change handler.
void CIme::start(std::shared_ptr<CTextLayer> layer, const std::string& defaultUtf8) {
    stop();
    m_layer = std::move(layer);
    m_committed = defaultUtf8;
    redraw();
}

void CIme::stop() {
    m_committed.clear();
    m_composition.clear();
    m_candidates.clear();
    m_finished = false;
    m_inputMethodOpen = false;
    m_layer.reset();
}

bool CIme::typeCharacter(uint32_t code) {
    if (!isActive()) return false;
    if (code == 8) {
        removeLastCharacter(m_committed);
        redraw();
        return true;
    }
    if (code == 13) {
        // The handlers may end this capture: nothing of it is touched afterwards.
        m_finished = true;
        // Local copies let a handler replace either handler or clear m_committed without affecting
        // the calls below. Enter does not redraw, so the layer keeps its last picture.
        ChangeHandler change = m_onChange;
        FinishHandler finish = m_onFinish;
        const std::string text = m_committed;
        if (change) change(text);
        if (finish) finish();
        return true;
    }
    if (code < 30 && code != 0) return true;
    if (m_inputMethodOpen) return true;
    // A code from the keyboard is one character: written as UTF-8.
    std::string utf8;
    if (code < 0x80) {
        utf8.push_back(static_cast<char>(code));
    } else {
        const std::u16string one(1, static_cast<char16_t>(code));
        utf8 = fromUtf16(one, TextEncoding::Utf8);
    }
    m_committed += utf8;
    redraw();
    return true;
}

bool CIme::typeText(const std::string& utf8, bool fromInputMethod) {
    if (!isActive()) return false;
    if (!fromInputMethod && m_inputMethodOpen) return true;
    for (char c : utf8) {
        // Control characters in typed text act as their keys do.
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20) {
            // After Enter has run the handlers the capture may already be stopped, so the loop
            // leaves at once and skips the redraw below.
            if (typeCharacter(code) && m_finished) return true;
            continue;
        }
        m_committed.push_back(c);
    }
    m_composition.clear();
    m_candidates.clear();
    redraw();
    return true;
}

bool CIme::compose(const std::string& utf8) {
    if (!isActive()) return false;
    m_composition = utf8;
    if (utf8.empty()) m_candidates.clear();
    redraw();
    return true;
}

bool CIme::showCandidates(std::vector<std::string> candidates, std::size_t selected) {
    if (!isActive()) return false;
    m_candidates = std::move(candidates);
    // An out-of-range index keeps the current composition. For example, {"a","b"} with index 1
    // makes the composition "b", which is drawn as "a [b] " on the next line.
    if (selected < m_candidates.size()) m_composition = m_candidates[selected];
    redraw();
    return true;
}

void CIme::redraw() {
    if (!m_layer) return;
    if (m_onChange) m_onChange(m_committed);
    CTextLayer& layer = *m_layer;
    layer.clear();
    const auto write = [&](const std::string& utf8) {
        const std::string text = fromUtf8(utf8, m_encoding);
        if (!text.empty()) layer.print(text);
    };
    write(m_committed);
    if (!m_composition.empty()) {
        // The property is restored after the composition so that the candidates or cursor that
        // follow are not underlined.
        const CTextLayer::CProperty plain = layer.getProperty();
        CTextLayer::CProperty underlined = plain;
        underlined.style |= CTextLayer::kStyleUnderline;
        layer.setProperty(underlined);
        write(m_composition);
        layer.setProperty(plain);
    }
    if (m_candidates.empty()) {
        write("_");
    } else {
        layer.newLine(false);
        for (const std::string& candidate : m_candidates)
            write(candidate == m_composition ? "[" + candidate + "] " : candidate + " ");
    }
    layer.startDisplay({}, false);
    layer.finishDisplay();
}

} // namespace kadrell
