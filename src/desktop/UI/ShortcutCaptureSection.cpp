/*
 * Records a keyboard chord in a button and passes it on as a request for the global shortcut.
 * While the field listens, its key handlers take events away from the button, and a press updates
 * the text, cancels, clears, is refused, or becomes a chord through chordOf() and chordRefusal().
 * Results leave the field as signals, which the section around it turns into HotKeyController
 * requests or a note. The field does not adopt an accepted chord itself: its text follows the
 * binding in AppState through redraw().
 */
#include "UI/ShortcutCaptureSection.h"

#include "Automation/HotKeyController.h"
#include "UI/PanelStyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

namespace leafshade {

namespace {

QString fromStd(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Keys that cannot end a chord. The lock keys belong here too, so pressing one while recording is
// waited out, not refused.
bool isModifierKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

// The modifier a modifier key itself stands for: its own press or release
// reports the state before it, depending on the platform.
Qt::KeyboardModifiers modifierOfKey(int key) {
    switch (key) {
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// Flags without a KeyModifier bit, such as the keypad's, drop out here, so a digit from the keypad
// makes the same chord as one from the main row.
uint8_t modifiersOf(Qt::KeyboardModifiers modifiers) {
    uint8_t result = 0;
    if (modifiers & Qt::ShiftModifier)
        result |= static_cast<uint8_t>(KeyModifier::shift);
    if (modifiers & Qt::ControlModifier)
        result |= static_cast<uint8_t>(KeyModifier::control);
    if (modifiers & Qt::AltModifier)
        result |= static_cast<uint8_t>(KeyModifier::alt);
    if (modifiers & Qt::MetaModifier)
        result |= static_cast<uint8_t>(KeyModifier::super);
    return result;
}

// With Shift held Qt reports the character the key then types; a chord
// names the key itself, as on a US keyboard.
char unshifted(char c) {
    static constexpr std::pair<char, char> pairs[] = {
        {'!', '1'}, {'@', '2'},  {'#', '3'}, {'$', '4'},  {'%', '5'}, {'^', '6'}, {'&', '7'},
        {'*', '8'}, {'(', '9'},  {')', '0'}, {'_', '-'},  {'+', '='}, {'{', '['}, {'}', ']'},
        {':', ';'}, {'"', '\''}, {'~', '`'}, {'|', '\\'}, {'<', ','}, {'>', '.'}, {'?', '/'},
    };
    for (auto const& [shifted, plain] : pairs) {
        if (c == shifted)
            return plain;
    }
    // Letters need no pair: QKeySequence writes them in upper case with or without Shift.
    return c;
}

} // namespace

KeyCaptureField::KeyCaptureField(QWidget* parent)
    : QPushButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Own shortcut"));
    setAccessibleDescription(
        QStringLiteral("Press to record a chord of your own; Escape cancels, Backspace clears the shortcut"));
    connect(this, &QPushButton::clicked, this, [this] {
        if (!m_isCapturing)
            startCapture();
    });
    showIdle();
}

// During a capture the text is only stored, so the prompt stays; showIdle() brings it up when the
// capture ends.
void KeyCaptureField::setChordText(const QString& text) {
    m_chordText = text;
    if (!m_isCapturing)
        showIdle();
}

void KeyCaptureField::showIdle() {
    setText(m_chordText.isEmpty() ? QStringLiteral("Record Shortcut…") : m_chordText);
}

// Takes the focus first: keys reach only the focused widget, and losing the focus ends the
// capture.
void KeyCaptureField::startCapture() {
    setFocus(Qt::OtherFocusReason);
    setCapturing(true);
    setText(QStringLiteral("Press a chord…"));
}

// Ends listening without chordPressed or cleared, so the binding stays as it was.
void KeyCaptureField::cancelCapture() {
    if (!m_isCapturing)
        return;
    setCapturing(false);
    showIdle();
}

// Emits only on a real change, and after the flag is set, so a slot that asks isCapturing() gets
// the new state.
void KeyCaptureField::setCapturing(bool capturing) {
    if (m_isCapturing == capturing)
        return;
    m_isCapturing = capturing;
    setDown(capturing);
    Q_EMIT captureChanged(capturing);
}

// Finds the key by its portable name in chordKeyTable(). On a US layout Ctrl+Shift+1 arrives as
// "!", becomes "1", and is returned with the control and shift bits if the table has "1".
std::optional<HotKeyChord> KeyCaptureField::chordOf(const QKeyEvent& event) {
    int key = event.key();
    // Ctrl+Shift+Tab arrives as Backtab; Shift is still among the modifiers, so nothing is lost by
    // naming the key Tab.
    if (key == Qt::Key_Backtab)
        key = Qt::Key_Tab;
    if (key == Qt::Key_Enter)
        key = Qt::Key_Return;
    auto name = QKeySequence(key).toString(QKeySequence::PortableText).toStdString();
    // A name is one byte long only for an ASCII character; longer ones such as "Return" are left
    // alone.
    if (name.size() == 1)
        name[0] = unshifted(name[0]);
    for (auto const& candidate : chordKeyTable()) {
        if (candidate.qtName == name)
            return HotKeyChord{candidate.keysym, modifiersOf(event.modifiers())};
    }
    return std::nullopt;
}

QString KeyCaptureField::pendingText(Qt::KeyboardModifiers modifiers) {
    QString text;
    if (modifiers & Qt::ControlModifier)
        text += QStringLiteral("Ctrl+");
    if (modifiers & Qt::AltModifier)
        text += QStringLiteral("Alt+");
    if (modifiers & Qt::MetaModifier)
        text += QStringLiteral("Super+");
    if (modifiers & Qt::ShiftModifier)
        text += QStringLiteral("Shift+");
    return text + QStringLiteral("…");
}

void KeyCaptureField::keyPressEvent(QKeyEvent* event) {
    if (!m_isCapturing) {
        QPushButton::keyPressEvent(event);
        return;
    }
    // Accepted even when refused below, so the press does not travel on to the parent widgets.
    event->accept();
    auto const key = event->key();
    // Without this, Delete on the keypad would carry a modifier and not count as pressed alone.
    auto const modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (isModifierKey(key)) {
        setText(pendingText(modifiers | modifierOfKey(key)));
        return;
    }
    // Tested before chordOf(), and only bare: Ctrl+Escape goes on as a possible chord.
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        cancelCapture();
        return;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && modifiers == Qt::NoModifier) {
        setCapturing(false);
        showIdle();
        Q_EMIT cleared();
        return;
    }
    auto chord = chordOf(*event);
    if (!chord) {
        Q_EMIT keyRefused(QStringLiteral("Leafshade cannot take that key as a shortcut"));
        setText(QStringLiteral("Press a chord…"));
        return;
    }
    if (auto refusal = chordRefusal(*chord)) {
        // Stays listening: the next try may have the modifier.
        Q_EMIT keyRefused(fromStd(*refusal));
        setText(QStringLiteral("Press a chord…"));
        return;
    }
    // Stops listening before the signal, so a new text set in answer to it shows at once. Until
    // the binding changes, the field shows the previous one.
    setCapturing(false);
    showIdle();
    Q_EMIT chordPressed(*chord);
}

void KeyCaptureField::keyReleaseEvent(QKeyEvent* event) {
    if (!m_isCapturing) {
        QPushButton::keyReleaseEvent(event);
        return;
    }
    event->accept();
    // A modifier let go before any key: show what is still held.
    if (isModifierKey(event->key())) {
        // The released key may still be reported as held, so it is taken out: letting go of Shift
        // from Ctrl+Shift leaves "Ctrl+…".
        auto const held = event->modifiers() & ~Qt::KeypadModifier & ~modifierOfKey(event->key());
        setText(held == Qt::NoModifier ? QStringLiteral("Press a chord…") : pendingText(held));
    }
}

void KeyCaptureField::focusOutEvent(QFocusEvent* event) {
    cancelCapture();
    QPushButton::focusOutEvent(event);
}

ShortcutCaptureSection::ShortcutCaptureSection(AppState& state, bool isAvailable, QWidget* parent)
    : QWidget(parent)
    , m_state(state) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* row = new QHBoxLayout();
    row->setSpacing(PanelStyle::intensityItemSpacing);
    auto* label = new QLabel(QStringLiteral("Own Shortcut"), this);
    label->setFont(PanelStyle::font(PanelStyle::TextStyle::body, font()));
    row->addWidget(label);
    m_field = new KeyCaptureField(this);
    m_field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_field->setEnabled(isAvailable);
    label->setBuddy(m_field);
    row->addWidget(m_field, 1);
    column->addLayout(row);

    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("shortcutCaptureNote"));
    m_note->setFont(PanelStyle::font(PanelStyle::TextStyle::caption, font()));
    // Plain text, so a character such as "<" in a reason is shown as it is.
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    m_note->hide();
    column->addWidget(m_note);

    connect(m_field, &KeyCaptureField::chordPressed, this,
            [this](HotKeyChord chord) { request(HotKeyBinding::custom(chord)); });
    connect(m_field, &KeyCaptureField::cleared, this, [this] { request(HotKeyBinding::disabled); });
    connect(m_field, &KeyCaptureField::keyRefused, this, [this](const QString& reason) {
        m_note->setText(reason);
        m_note->setAccessibleName(QStringLiteral("Own shortcut refused: ") + reason);
        m_note->show();
    });
    // The end of a capture hides the note whatever it says, a refusal included.
    connect(m_field, &KeyCaptureField::captureChanged, this, [this](bool capturing) {
        if (capturing) {
            m_note->setText(QStringLiteral("Escape cancels, Backspace clears the shortcut"));
            m_note->show();
        } else {
            m_note->hide();
        }
    });

    // Comes after the widgets are built, as redraw() needs m_field.
    m_bindingChanges = m_state.hotKeyBinding().subscribe([this](const HotKeyBinding&) { redraw(); });
}

void ShortcutCaptureSection::request(HotKeyBinding binding) {
    m_note->hide();
    HotKeyController::request(m_state, binding);
}

// A binding that is not custom gives an empty text, which the field shows as "Record Shortcut…".
void ShortcutCaptureSection::redraw() {
    auto const binding = *m_state.hotKeyBinding();
    m_field->setChordText(binding.isCustom() ? fromStd(title(binding)) : QString());
}

} // namespace leafshade
