#include "UI/ShortcutSection.h"

#include "Automation/HotKeyController.h"
#include "State/AppState.h"
#include "UI/PanelControls.h"
#include "UI/PanelWidget.h"
#include "UI/ShortcutCaptureSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace leafshade {

namespace {

QString shortcutTitle(HotKeyBinding binding) {
    auto text = title(binding);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

ShortcutSection::ShortcutSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    auto* row = new QHBoxLayout();
    row->setSpacing(PanelStyle::intensityItemSpacing);
    auto* label = makeLabel(tr("Global Shortcut"), PanelStyle::TextStyle::body);
    row->addWidget(label);
    m_picker = new PickerComboBox(this);
    m_picker->setAccessibleName(tr("Global overlay shortcut"));
    m_picker->setAccessibleDescription(tr("Selects the keyboard shortcut available in every application"));
    m_picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (auto binding : allHotKeyBindings)
        m_picker->addItem(shortcutTitle(binding));
    label->setBuddy(m_picker);
    // On Linux the toolkit names a combo box by its current text and lets
    // screen readers name it through its label instead: the label carries
    // the picker's accessible name.
    label->setAccessibleName(m_picker->accessibleName());
    // The last row opens the field for a chord of the user's own.
    m_picker->addItem(tr("Own Shortcut\u2026"));
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (index == static_cast<int>(allHotKeyBindings.size())) {
            if (!m_state.hotKeyBinding().get().isCustom()) {
                m_isOwnPicked = true;
                showCapture(true);
                m_capture->field()->setFocus(Qt::OtherFocusReason);
                m_capture->field()->startCapture();
            }
            return;
        }
        if (index < 0 || static_cast<size_t>(index) >= allHotKeyBindings.size())
            return;
        m_isOwnPicked = false;
        HotKeyController::request(m_state, allHotKeyBindings[static_cast<size_t>(index)]);
        // The picker shows the binding in force until the request is confirmed.
        redraw();
    });
    connect(m_picker, &PickerComboBox::popupHidden, this,
            [this] { QTimer::singleShot(0, this, [this] { Q_EMIT popupClosed(); }); });
    row->addWidget(m_picker, 1);
    column().addLayout(row);

    m_capture = new ShortcutCaptureSection(
        m_state, m_context.globalShortcut != GlobalShortcutSupport::unavailable, this);
    m_capture->hide();
    column().addWidget(m_capture);
    // The field's note comes and goes while it listens: the panel follows.
    connect(m_capture->field(), &KeyCaptureField::captureChanged, this, [this] { Q_EMIT contentChanged(); });
    connect(m_capture->field(), &KeyCaptureField::keyRefused, this, [this] { Q_EMIT contentChanged(); });

    m_error = makeLabel({}, PanelStyle::TextStyle::caption);
    m_error->setWordWrap(true);
    column().addWidget(m_error);

    // Nothing would answer a choice: say so and where a key can be bound.
    if (m_context.globalShortcut == GlobalShortcutSupport::unavailable) {
        m_picker->setEnabled(false);
        addNote(
            m_context.shortcutUnavailableNote
                ? QString::fromStdString(*m_context.shortcutUnavailableNote)
                : tr("This desktop offers no global shortcuts to programs. Bind \u201cleafshade toggle\u201d "
                     "to a key in its keyboard settings; on sway: bindsym Ctrl+Alt+p exec leafshade toggle"),
            QStringLiteral("shortcutUnavailable"));
    } else if (m_context.assignedShortcut) {
        addNote(tr("The desktop assigned %1 to this shortcut. It is changed in the desktop's settings.")
                    .arg(QString::fromStdString(*m_context.assignedShortcut)),
                QStringLiteral("shortcutAssigned"));
    }
    applyTones();
    keep(m_state.hotKeyBinding().subscribe([this](HotKeyBinding) { redraw(); }));
    keep(m_state.hotKeyError().subscribe([this](const auto&) { redraw(); }));
}

void ShortcutSection::redraw() {
    auto const binding = m_state.hotKeyBinding().get();
    for (size_t index = 0; index < allHotKeyBindings.size(); ++index) {
        // The choice in force reads as the keys that trigger it, where the
        // desktop gave it others.
        auto const isAssigned = allHotKeyBindings[index] == binding && binding != HotKeyBinding::disabled &&
                                m_context.assignedShortcut;
        m_picker->setItemText(static_cast<int>(index),
                              isAssigned ? QString::fromStdString(*m_context.assignedShortcut)
                                         : shortcutTitle(allHotKeyBindings[index]));
        if (allHotKeyBindings[index] == binding)
            m_picker->setCurrentIndex(static_cast<int>(index));
    }
    // The last row reads as the user's own chord while one is in force.
    auto const ownRow = static_cast<int>(allHotKeyBindings.size());
    if (binding.isCustom()) {
        m_isOwnPicked = false;
        m_picker->setItemText(ownRow, m_context.assignedShortcut
                                          ? QString::fromStdString(*m_context.assignedShortcut)
                                          : shortcutTitle(binding));
        m_picker->setCurrentIndex(ownRow);
    } else {
        m_picker->setItemText(ownRow, tr("Own Shortcut\u2026"));
        if (m_isOwnPicked)
            m_picker->setCurrentIndex(ownRow);
    }
    showCapture(binding.isCustom() || m_isOwnPicked);
    auto const& error = m_state.hotKeyError().get();
    // Where no chord can be had, the note under the picker says why; the
    // refusal of the chord would say it again.
    bool const wasShown = !m_error->isHidden();
    bool const show = error.has_value() && m_context.globalShortcut != GlobalShortcutSupport::unavailable;
    m_error->setVisible(show);
    if (error) {
        m_error->setText(QString::fromStdString(*error));
        m_error->setAccessibleName(QStringLiteral("Global shortcut error: ") + m_error->text());
    }
    if (show || wasShown)
        Q_EMIT contentChanged();
}

void ShortcutSection::showCapture(bool shown) {
    if (m_capture->isHidden() != shown)
        return;
    m_capture->setVisible(shown);
    Q_EMIT contentChanged();
}

bool ShortcutSection::hasOpenPopup() const {
    return m_picker->isPopupOpen();
}

void ShortcutSection::applyTones() {
    PanelStyle::applyTone(*m_error, PanelStyle::Tone::error, palette());
}

} // namespace leafshade
