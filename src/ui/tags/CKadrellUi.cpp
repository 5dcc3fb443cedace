/*
 * Connects the script tags and the host's input to the engine's widgets. The constructor adds two
 * widget maps to the stage, plain widgets first and popups second, puts the dialog among the
 * popups, and binds the slider, uidel, ime and dialog tags. The tag handlers build widgets and put
 * the script into a waiting status. The widgets' finish and answer callbacks write script
 * variables, restore the status and swallow that frame's keys one frame later. Typed text and key
 * presses go first to the dialog, then to the text field, then to the capture. A stage clear drops
 * every widget except the dialog entry.
 */
#include "ui/tags/CKadrellUi.h"

#include "core/Encoding.h"
#include "core/EngineMessages.h"
#include "core/IntegerReading.h"
#include "graphics/tags/CKadrellStage.h"
#include "graphics/tags/CSurfaceUse.h"
#include "input/CKadrellInput.h"
#include "script/CKadrell.h"
#include "text/tags/CMessageLayers.h"
#include "ui/CDialog.h"
#include "ui/CIme.h"
#include "ui/CTextField.h"
#include "ui/CUISlider.h"
#include "ui/CWidgetMap.h"

namespace kadrell {

using namespace messages;

namespace {
constexpr int kBackspace = 8;
constexpr int kEnter = 13;
const std::string kFieldId = "field";
const std::string kDialogId = "~dialog"; // after the field: the dialog covers it
} // namespace

CKadrellUi::CKadrellUi(const UiContext& context)
    : m_context(context), m_widgets(std::make_shared<CWidgetMap>()),
      m_popups(std::make_shared<CWidgetMap>()) {
    CStage& stage = m_context.stage.stage();
    const auto& renderer = m_context.stage.rendererPointer();
    // The popups collection is added after the widgets, which puts the field and the dialog over
    // the sliders.
    stage.addCollection(std::make_shared<CLayerSet>(renderer, m_widgets));
    stage.addCollection(std::make_shared<CLayerSet>(renderer, m_popups));
    CKadrell& engine = m_context.engine;
    m_dialog = std::make_shared<CDialog>(renderer, m_context.fonts, [&engine] { return engine.now(); },
                                         stage.width(), stage.height());
    m_popups->set(kDialogId, m_dialog);
    // alive expires when this object is destroyed, so the listener never reaches a dead this.
    m_context.stage.addClearListener([this, alive = std::weak_ptr<int>(m_alive)] {
        if (!alive.expired()) clearAll();
    });
    CTagRegistry& tags = engine.tags();
    tags.bind("slider", [this](CScriptBlock& block, bool) { sliderTag(block); });
    tags.bind("uidel", [this](CScriptBlock& block, bool) { uidelTag(block); });
    tags.bind("ime", [this](CScriptBlock& block, bool) { imeTag(block); });
    tags.bind("dialog", [this](CScriptBlock& block, bool) { dialogTag(block); });
}

CKadrellUi::~CKadrellUi() = default;

// ---- slider ----

void CKadrellUi::sliderTag(CScriptBlock& block) {
    CKadrell& engine = m_context.engine;
    CUISlider::Properties properties;
    properties.x = readFloat(block.get("x"));
    properties.y = readFloat(block.get("y"));
    // Width and height are set only when the attribute is present, because their presence is what
    // decides the slider's axis.
    if (block.has("width")) properties.width = CKadrell::intAttribute(block, "width");
    if (block.has("height")) properties.height = CKadrell::intAttribute(block, "height");
    properties.backgroundPath = block.get("background_path");
    properties.controllerPath = block.get("controller_path");
    properties.varMin = CKadrell::intAttribute(block, "var_min");
    properties.varMax = CKadrell::intAttribute(block, "var_max");
    const std::string name = block.get("var_name");
    // The slider starts from the variable's current value. A slide writes back to the same
    // variable, and nothing is written when var_name is empty.
    properties.varNow = engine.variables().GetInt(name);
    properties.onSlide = [&engine, name](int value) {
        if (!name.empty()) engine.variables().SetInt(name, value);
    };
    auto slider = std::make_shared<CUISlider>(m_context.stage.rendererPointer(), &engine.input());
    const auto pictures = [this](const std::string& file) {
        // The use handle is returned with the surface so the slider can hold it and keep the
        // picture in use.
        std::shared_ptr<CSurfaceUse> use = CSurfaceUse::take(m_context.surfaces, file);
        if (!use) return CUISlider::Picture{};
        return CUISlider::Picture{use->surface(), use};
    };
    // initialise answers true on failure. The error is then logged, and no widget is added.
    if (slider->initialise(properties, pictures)) {
        engine.logBlockError(1, block, kMissingParameters);
        return;
    }
    // A slider with the same id as an existing one replaces it.
    m_widgets->set(block.get("id"), std::move(slider));
}

// Removing an id that is not in the map does nothing.
void CKadrellUi::uidelTag(CScriptBlock& block) { m_widgets->remove(block.get("id")); }

// ---- typed text ----

void CKadrellUi::imeTag(CScriptBlock& block) {
    CKadrell& engine = m_context.engine;
    const TextEncoding encoding = engineEncoding();
    const std::string variable = block.get("varname");
    // Typed text is kept in UTF-8; the variable gets it in the game's encoding.
    const auto store = [&engine, variable, encoding](const std::string& utf8) {
        if (!variable.empty()) engine.variables().SetString(variable, fromUtf8(utf8, encoding));
    };
    const std::string defaultUtf8 = toUtf8(block.get("default"), encoding);
    if (block.get("type") == "field") {
        // There is one text field at a time: the old one leaves the popups before the new one is
        // made.
        m_popups->remove(kFieldId);
        m_field = std::make_shared<CTextField>(m_context.stage.rendererPointer(), m_context.fonts,
                                               [&engine] { return engine.now(); });
        m_field->setChangeHandler(store);
        m_field->setFinishHandler([this] { inputFinished(); });
        m_field->create(readFloat(block.get("left")), readFloat(block.get("top")),
                        readFloat(block.get("width")), readFloat(block.get("height")), defaultUtf8);
        m_popups->set(kFieldId, m_field);
    } else {
        // A new capture replaces any running one, and composition state starts over with it.
        m_capture = std::make_unique<CIme>(encoding);
        m_capture->setChangeHandler(store);
        m_capture->setFinishHandler([this] { inputFinished(); });
        m_composing = false;
        std::shared_ptr<CTextLayer> layer;
        // Without message layers, the capture is started with no layer.
        if (m_context.messages) layer = m_context.messages->current().layer;
        m_capture->start(std::move(layer), defaultUtf8);
    }
    // m_inputWaiting records that this tag, and not something else, put the engine into Waiting.
    // inputFinished then restores the status only in that case.
    if (engine.status() != CKadrell::Frozen && engine.status() != CKadrell::Waiting) {
        engine.caret().clearWaits();
        engine.caret().deadline = 0;
        engine.forceStatus(CKadrell::Waiting);
        m_inputWaiting = true;
    }
}

void CKadrellUi::inputFinished() {
    CKadrell& engine = m_context.engine;
    // The widgets go at the next frame: this call comes from inside one of them.
    engine.post([this] {
        m_capture.reset();
        if (m_field) {
            m_popups->remove(kFieldId);
            m_field.reset();
        }
        swallowKeysOfThisFrame();
    });
    // The status is restored right away, while the widgets are removed only at the next frame.
    if (m_inputWaiting && engine.status() == CKadrell::Waiting) engine.restoreStatus();
    m_inputWaiting = false;
}

void CKadrellUi::swallowKeysOfThisFrame() {
    m_context.engine.input().overrideKey(CKadrellInput::kAllKeys, 0);
}

// ---- dialog ----

void CKadrellUi::dialogTag(CScriptBlock& block) {
    CKadrell& engine = m_context.engine;
    // While debug skipping, no dialog opens and no variable is written.
    if (engine.isDebugSkipping()) return;
    engine.input().reset();
    m_answerVariable = block.get("varname");
    m_textVariable = block.get("textfield");
    m_textSize = CKadrell::intAttribute(block, "textfieldsize");
    if (engine.status() != CKadrell::DialogWait) engine.forceStatus(CKadrell::DialogWait);
    const TextEncoding encoding = engineEncoding();
    CDialog::Options options;
    options.titleUtf8 = toUtf8(block.get("title"), encoding);
    options.messageUtf8 = toUtf8(block.get("message"), encoding);
    // The text box appears only when a textfield variable is named, and the second button only
    // when varname is named.
    options.textBox = !m_textVariable.empty();
    options.twoButtons = !m_answerVariable.empty();
    m_dialog->open(options, [this](int answer, const std::string& text) { dialogAnswered(answer, text); });
}

void CKadrellUi::dialogAnswered(int answer, const std::string& textUtf8) {
    CKadrell& engine = m_context.engine;
    const TextEncoding encoding = engineEncoding();
    if (!m_answerVariable.empty()) engine.variables().SetInt(m_answerVariable, answer);
    if (!m_textVariable.empty()) {
        std::string text = fromUtf8(textUtf8, encoding);
        // The cut counts characters of the game's encoding on the converted text. For example, a
        // size of 3 keeps the bytes of the first three characters, or of all of them when the text
        // is shorter.
        if (m_textSize > 0) {
            // Cut by characters, never inside one.
            std::size_t end = 0;
            for (int i = 0; i < m_textSize && end < text.size(); ++i)
                end += characterLengthAt(encoding, text, end);
            text.resize(end);
        }
        engine.variables().SetString(m_textVariable, text);
    }
    m_dialog->close();
    engine.input().reset();
    // The keys are swallowed at the next frame, after this answer's own frame has been handled.
    engine.post([this] { swallowKeysOfThisFrame(); });
    if (engine.status() == CKadrell::DialogWait) engine.restoreStatus();
}

// The dialog stays in the popups map and is only closed, so later dialog tags can reopen it.
void CKadrellUi::clearAll() {
    m_widgets->clear();
    m_capture.reset();
    if (m_field) {
        m_popups->remove(kFieldId);
        m_field.reset();
    }
    m_inputWaiting = false;
    m_dialog->close();
}

// ---- from the host ----

void CKadrellUi::textTyped(const std::string& utf8) {
    // The first taker wins: an open dialog, then the field, then the capture.
    if (m_dialog->typeText(utf8)) return;
    if (m_field && m_field->typeText(utf8)) return;
    if (m_capture) {
        m_capture->typeText(utf8, m_composing);
        m_composing = false;
    }
}

void CKadrellUi::textEditing(const std::string& utf8) {
    if (m_dialog->isOpen() || m_field) return;
    // m_composing stays true while a composition is non-empty, and the next typed text is passed
    // to the capture as its commit.
    if (m_capture && m_capture->compose(utf8)) m_composing = !utf8.empty();
}

void CKadrellUi::keyPressed(int code, bool shift, bool control) {
    // Only Ctrl+V reads the clipboard.
    const std::string pasted = control && code == 'V' ? clipboard() : std::string();
    if (m_dialog->keyPressed(code, shift, control, pasted)) return;
    if (m_field) {
        m_field->keyPressed(code, shift, control, pasted);
        return;
    }
    // Without a field, the capture receives only Backspace and Enter as characters.
    if (m_capture && (code == kBackspace || code == kEnter)) m_capture->typeCharacter(static_cast<uint32_t>(code));
}

void CKadrellUi::pointerPressed(float x, float y) { m_dialog->pointerPressed(x, y); }

std::optional<TRect<float>> CKadrellUi::textInputArea() const {
    if (m_dialog->isOpen()) return m_dialog->boxRect();
    if (m_field) return TRect<float>(m_field->fieldLeft(), m_field->fieldTop(), m_field->fieldWidth(),
                                     m_field->fieldHeight());
    if (m_capture && m_capture->isActive() && m_context.messages) {
        if (CMessageLayers::Entry* entry = m_context.messages->find(m_context.messages->currentName())) {
            const CTextLayer& layer = *entry->layer;
            // For the capture, the area is a strip starting just below the current message layer's
            // text and as wide as the layer.
            return TRect<float>(layer.getLeft(), layer.getTop() + layer.getTextHeight(), layer.getWidth(),
                                24);
        }
    }
    return std::nullopt;
}

} // namespace kadrell
