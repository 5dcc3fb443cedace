/*
 * Reads the game aloud frame by frame. Message layers report each printed block through the page
 * observer, which collects text per layer in print order. endFrame then speaks that text, the
 * dialog, the backlog page and the pointer's target. Every utterance passes through say, which
 * opens the voice lazily and can log it. A new page or a passed click wait makes the next page
 * text interrupt.
 */
#include "speech/tags/CSelfVoicing.h"

#include <algorithm>
#include <utility>

#include "core/Encoding.h"
#include "input/CKadrellInput.h"
#include "script/CKadrell.h"
#include "speech/ISpeech.h"
#include "text/tags/CBacklogService.h"
#include "text/tags/CMessageLayers.h"
#include "ui/CDialog.h"
#include "ui/tags/CKadrellUi.h"
#include "ui/tags/FocusTargets.h"

namespace kadrell {

namespace {

// Between the texts of two message layers, such as the name box and the line: a pause.
constexpr const char* kLayerSeparator = ": ";

// Joins non-empty parts only: appending "Aiko" then "Hello" to an empty text gives "Aiko: Hello",
// and an empty part adds no stray separator.
void append(std::string& text, const std::string& part, const char* separator) {
    if (part.empty()) return;
    if (!text.empty()) text += separator;
    text += part;
}

} // namespace

CSelfVoicing::CSelfVoicing(const Context& context, SpeechOpener openSpeech)
    : m_context(context), m_openSpeech(std::move(openSpeech)) {
    m_context.messages.setPageObserver(
        [this](const std::string& layer, const CScriptBlock& block) { pageChanged(layer, block); });
    m_context.engine.tags().bind("selfvoicing", [this](CScriptBlock& block, bool) { tag(block); });
}

// Both callbacks capture this, so they are replaced before the object goes.
CSelfVoicing::~CSelfVoicing() {
    m_context.messages.setPageObserver({});
    m_context.engine.tags().bind("selfvoicing", [](CScriptBlock&, bool) {});
}

bool CSelfVoicing::recordTo(const std::string& path) {
    m_record.reset(std::fopen(path.c_str(), "wb"));
    // A failed fopen leaves the pointer null, hence true; mode wb empties an existing file.
    return !m_record;
}

void CSelfVoicing::setOn(bool on) {
    // Written even when the state does not change, so the script always sees the current value.
    m_context.engine.variables().SetInt(kVariable, on ? 1 : 0);
    if (on == m_on) return;
    m_on = on;
    // Text collected earlier in this frame is dropped, so it is not spoken a second time with the
    // page read below.
    m_readers.clear();
    m_order.clear();
    if (!on) {
        stop();
        return;
    }
    // The page on the screen: the other layers (a name box) before the current one.
    std::string text;
    const std::string& current = m_context.messages.currentName();
    // The first pass reads every layer but the current one and the second pass reads the current
    // one, so a name box comes before the line.
    for (bool currentLayer : {false, true})
        for (const auto& [name, entry] : m_context.messages.entries())
            if ((name == current) == currentLayer)
                if (const CMessageLayers::Records* records = m_context.messages.findRecords(name))
                    append(text, readableText(records->page), kLayerSeparator);
    if (!text.empty()) say(text, true);
}

void CSelfVoicing::tag(const CScriptBlock& block) {
    if (block.has("key")) m_key = CKadrell::intAttribute(block, "key");
    if (block.has("on")) setOn(CKadrell::intAttribute(block, "on") != 0);
    // The say text is in the engine's encoding and is converted to UTF-8; it is ignored while off.
    if (const std::string* text = block.find("say"); text && m_on)
        say(toUtf8(*text, engineEncoding()), CKadrell::intAttribute(block, "interrupt") != 0);
}

void CSelfVoicing::pageChanged(const std::string& layer, const CScriptBlock& block) {
    if (block.name() == "rp") {
        // A new page: what was being read belongs to the old one.
        m_readers.erase(layer);
        std::erase(m_order, layer);
        m_interruptNext = true;
        return;
    }
    CPageReader& reader = m_readers[layer];
    reader.add(block);
    // A layer enters m_order the first time it holds text, so layers are spoken in the order they
    // were first printed to.
    if (!reader.empty() && std::find(m_order.begin(), m_order.end(), layer) == m_order.end())
        m_order.push_back(layer);
}

void CSelfVoicing::endFrame() {
    CKadrell& engine = m_context.engine;
    if (m_key > 0 && engine.status() != CKadrell::DialogWait && engine.input().isDownEdge(m_key)) setOn(!m_on);
    // Toggles when the script has set the variable to the other state, e.g. s.selfvoicing = 0
    // while on.
    if ((engine.variables().GetInt(kVariable) != 0) != m_on) setOn(!m_on);
    if (m_on) {
        // A click (or auto mode) that passed the wait silences the line it waited on.
        const bool clickWait = engine.status() == CKadrell::ClickWait;
        // The wait counts as passed when the script stops waiting, or when it now waits at another
        // caret position.
        if (m_wasClickWait && (!clickWait || engine.caret().file != m_waitFile || engine.caret().index != m_waitIndex))
            m_interruptNext = true;
        m_wasClickWait = clickWait;
        m_waitFile = engine.caret().file;
        m_waitIndex = engine.caret().index;

        // Each later call that interrupts cuts off what an earlier one queued this frame.
        speakPage();
        speakDialog();
        speakBacklog();
        speakPointerTarget();
    }
    // Cleared every frame, so text printed while off or while skipping is never read later.
    m_readers.clear();
    m_order.clear();
    if (m_speech) m_speech->advanceFrame();
    ++m_frame;
}

void CSelfVoicing::focusReached(const std::string& captionUtf8) {
    if (m_on && !captionUtf8.empty()) say(captionUtf8, true);
}

void CSelfVoicing::speakPage() {
    std::string text;
    // While skipping, nothing is read, but a pending interrupt is still consumed and stops speech.
    if (!m_context.engine.isSkipping())
        for (const std::string& layer : m_order) append(text, m_readers[layer].take(), kLayerSeparator);
    if (!text.empty())
        say(text, std::exchange(m_interruptNext, false));
    else if (std::exchange(m_interruptNext, false))
        stop();
}

void CSelfVoicing::speakPointerTarget() {
    const TPoint<float> at = m_context.engine.input().getMousePoint();
    if (at.x == m_pointerX && at.y == m_pointerY) return;
    m_pointerX = at.x;
    m_pointerY = at.y;
    const void* under = nullptr;
    std::string caption;
    for (const FocusTarget& target : findFocusTargets(m_context.stage, &m_context.messages)) {
        const TRect<float>& b = target.bounds;
        if (at.x >= b.left() && at.x <= b.right() && at.y >= b.top() && at.y <= b.bottom()) {
            under = target.key;
            caption = target.captionUtf8;
            break;
        }
    }
    // Speaks only on reaching a new target. Leaving all targets resets to null silently, so
    // re-entering the same target speaks again.
    if (under == m_pointerTarget) return;
    m_pointerTarget = under;
    if (under && !caption.empty()) say(caption, true);
}

void CSelfVoicing::speakDialog() {
    if (!m_context.ui) return;
    const CDialog& dialog = m_context.ui->dialog();
    if (!dialog.isOpen()) {
        m_dialogOpen = false;
        return;
    }
    const int focus = dialog.focus();
    const std::string label = focus == CDialog::kFocusOk       ? "OK"
                              : focus == CDialog::kFocusCancel ? "Cancel"
                                                               : dialog.boxText();
    // On opening, the title, the message with its line breaks turned into spaces, and the focused
    // label are spoken; after that, only a focus change speaks.
    if (!m_dialogOpen) {
        m_dialogOpen = true;
        m_dialogFocus = focus;
        std::string text = dialog.options().titleUtf8;
        std::string message = dialog.options().messageUtf8;
        std::replace(message.begin(), message.end(), '\n', ' ');
        append(text, message, kLayerSeparator);
        append(text, label, kLayerSeparator);
        say(text, true);
    } else if (focus != m_dialogFocus) {
        m_dialogFocus = focus;
        say(label, true);
    }
}

void CSelfVoicing::speakBacklog() {
    if (!m_context.backlog || m_context.engine.status() != CKadrell::Backlog) {
        // Leaving the backlog stops speech only if a page was read there; -1 means none.
        if (m_backlogPage >= 0) stop();
        m_backlogPage = -1;
        return;
    }
    const CBackLog& backlog = m_context.backlog->backlog();
    const int page = backlog.firstDisplayed();
    // A negative, unchanged or out-of-range page speaks nothing, so each page is read once when it
    // first shows.
    if (page < 0 || page == m_backlogPage || static_cast<std::size_t>(page) >= backlog.pageCount()) return;
    m_backlogPage = page;
    say(readableText(backlog.pageBlocks(static_cast<std::size_t>(page))), true);
}

void CSelfVoicing::say(const std::string& utf8, bool interrupt) {
    if (utf8.empty()) return;
    if (m_record) {
        // Logged as interrupt only when something was said since the last stop; otherwise there is
        // nothing to cut off.
        const char* how = interrupt && m_saidSinceStop ? "interrupt" : "say";
        std::fprintf(m_record.get(), "%llu %s %s\n", static_cast<unsigned long long>(m_frame), how, utf8.c_str());
        std::fflush(m_record.get());
    }
    m_saidSinceStop = true;
    // The speech service is opened when first needed: starting it costs time a player who
    // never turns self-voicing on should not wait for.
    if (m_openSpeech) m_speech = std::exchange(m_openSpeech, nullptr)();
    if (m_speech) m_speech->say(utf8, interrupt);
}

void CSelfVoicing::stop() {
    // Repeated stops with nothing said in between are neither logged nor sent.
    if (!m_saidSinceStop) return;
    m_saidSinceStop = false;
    if (m_record) {
        std::fprintf(m_record.get(), "%llu stop\n", static_cast<unsigned long long>(m_frame));
        std::fflush(m_record.get());
    }
    if (m_speech) m_speech->stop();
}

} // namespace kadrell
