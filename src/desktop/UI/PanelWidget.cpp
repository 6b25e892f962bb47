#include "UI/PanelWidget.h"

#include "Automation/HotKeyController.h"
#include "State/AppState.h"
#include "State/IntensityArithmetic.h"
#include "State/PauseReason.h"
#include "Support/AppLog.h"
#include "UI/ApplicationChooser.h"
#include "UI/MonitorsSection.h"
#include "UI/PanelControls.h"
#include "UI/PanelStyle.h"
#include "UI/PresetSwatches.h"
#include "UI/ScheduleEditorWidget.h"
#include "UI/ShortcutCaptureSection.h"
#include "Version/VersionInfo.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace leafshade {

namespace {

using PanelStyle::Tone;

QFrame* makeSeparator(QWidget* parent) {
    auto* separator = new QFrame(parent);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    return separator;
}

QLabel* makeLabel(const QString& text, PanelStyle::TextStyle style, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(PanelStyle::font(style, parent->font()));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Menu titles treat "&" as a mnemonic marker; an application's name is shown
// as it is.
QString menuText(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// The standard ease-in-out timing curve (control points 0.42, 0 and 0.58, 1).
QEasingCurve easeInOut() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// Layouts, and the layout items of widgets, keep their measures until their
// next activation, which comes after the measuring here: forget them all,
// down through the child widgets' own layouts (the schedule editor's rows
// live two widgets deep).
void invalidateRecursively(QLayout& layout) {
    layout.invalidate();
    for (int index = 0; index < layout.count(); ++index) {
        auto* item = layout.itemAt(index);
        if (auto* nested = item->layout())
            invalidateRecursively(*nested);
        else if (auto* widget = item->widget(); widget && widget->layout()) {
            invalidateRecursively(*widget->layout());
            // The layout holding the widget keeps its size hint too.
            widget->updateGeometry();
        }
    }
}

QString shortcutTitle(HotKeyBinding binding) {
    auto text = title(binding);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

PanelWidget::PanelWidget(PanelContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(std::move(context))
    , m_state(m_context.state)
    , m_swatches(std::make_unique<PresetSwatches>()) {
    setWindowTitle(QStringLiteral("Leafshade"));
    setFixedWidth(PanelStyle::panelWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(PanelStyle::panelInset, PanelStyle::panelInset, PanelStyle::panelInset,
                               PanelStyle::panelInset);
    layout->setSpacing(PanelStyle::elementSpacing);
    layout->setAlignment(Qt::AlignTop);

    buildStatus(*layout);
    layout->addWidget(makeSeparator(this));
    buildPresetPicker(*layout);
    buildIntensity(*layout);
    layout->addWidget(makeSeparator(this));
    buildExclusions(*layout);
    buildFullScreenPause(*layout);
    auto* monitors = new MonitorsSection(m_state, this);
    connect(monitors, &MonitorsSection::rowsChanged, this, [this] { updateHeight(); });
    layout->addWidget(monitors);
    layout->addWidget(makeSeparator(this));
    buildSchedule(*layout);
    layout->addWidget(makeSeparator(this));
    buildShortcutPicker(*layout);
    if (m_context.startAtLogin) {
        layout->addWidget(makeSeparator(this));
        buildStartAtLogin(*layout);
    }
    layout->addWidget(makeSeparator(this));
    buildFooter(*layout);

    applyTones();
    m_stateChanges = m_state.onChange([this] { redraw(); });
    redraw();
}

PanelWidget::~PanelWidget() = default;

void PanelWidget::buildStatus(QVBoxLayout& layout) {
    auto* block = new QVBoxLayout();
    block->setSpacing(2);
    m_status = makeLabel({}, PanelStyle::TextStyle::headline, this);
    m_status->setWordWrap(true);
    block->addWidget(m_status);
    m_pauseReason = makeLabel({}, PanelStyle::TextStyle::caption, this);
    m_pauseReason->setWordWrap(true);
    block->addWidget(m_pauseReason);
    m_unsavedSettings = makeLabel({}, PanelStyle::TextStyle::caption, this);
    m_unsavedSettings->setWordWrap(true);
    block->addWidget(m_unsavedSettings);
    m_unsavedCheck = new QTimer(this);
    m_unsavedCheck->setSingleShot(true);
    m_unsavedCheck->setInterval(500);
    connect(m_unsavedCheck, &QTimer::timeout, this, [this] { showUnsavedSettings(); });
    layout.addLayout(block);

    m_toggle = new QPushButton(this);
    // The key equivalent lives apart from the button: a button's setText()
    // replaces its shortcut with the text's mnemonic, and the title changes
    // with every redraw.
    auto* toggleKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), this);
    connect(toggleKey, &QShortcut::activated, m_toggle, [this] { m_toggle->animateClick(); });
    m_toggle->setAccessibleDescription(tr("Toggles the paper texture on all displays"));
    m_toggle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_toggle, &QPushButton::clicked, this, &PanelWidget::toggleOverlay);
    layout.addWidget(m_toggle, 0, Qt::AlignLeft);
}

void PanelWidget::buildPresetPicker(QVBoxLayout& layout) {
    auto* row = new QHBoxLayout();
    row->setSpacing(PanelStyle::intensityItemSpacing);
    auto* label = makeLabel(tr("Texture"), PanelStyle::TextStyle::body, this);
    row->addWidget(label);

    m_presetPicker = new PickerComboBox(this);
    m_presetPicker->setAccessibleName(tr("Paper texture"));
    m_presetPicker->setAccessibleDescription(tr("Selects the visual texture preset"));
    m_presetPicker->setIconSize(PresetSwatches::logicalSize - QSize(8, 8));
    m_presetPicker->setItemDelegate(new PresetItemDelegate(m_presetPicker));
    m_presetPicker->setMaxVisibleItems(10);
    m_presetPicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_presetPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_presetPicker->setMinimumContentsLength(8);
    for (auto const& preset : TexturePreset::allCases()) {
        m_presetPicker->addItem(swatchIcon(preset, *m_swatches), QString::fromStdString(preset.displayName));
        int const index = m_presetPicker->count() - 1;
        auto const subtitle = QString::fromStdString(preset.subtitle);
        m_presetPicker->setItemData(index, subtitle, PresetItemDelegate::subtitleRole);
        m_presetPicker->setItemData(index, subtitle, Qt::ToolTipRole);
        m_presetPicker->setItemData(index,
                                    QString::fromStdString(preset.displayName + ", " + preset.subtitle),
                                    Qt::AccessibleTextRole);
    }
    label->setBuddy(m_presetPicker);
    // On Linux the toolkit names a combo box by its current text and lets
    // screen readers name it through its label instead: the label carries
    // the picker's accessible name.
    label->setAccessibleName(m_presetPicker->accessibleName());
    connect(m_presetPicker, &QComboBox::activated, this, [this](int index) {
        auto const& presets = TexturePreset::allCases();
        if (index >= 0 && static_cast<size_t>(index) < presets.size())
            m_state.selectPreset(presets[static_cast<size_t>(index)]);
    });
    connect(m_presetPicker, &PickerComboBox::popupHidden, this, &PanelWidget::notifyPopupClosedLater);
    row->addWidget(m_presetPicker, 1);
    layout.addLayout(row);
}

void PanelWidget::buildIntensity(QVBoxLayout& layout) {
    auto* group = new QVBoxLayout();
    group->setSpacing(PanelStyle::intensityRowSpacing);

    auto* header = new QHBoxLayout();
    header->addWidget(makeLabel(tr("Intensity"), PanelStyle::TextStyle::body, this));
    header->addStretch(1);
    m_percent = makeLabel({}, PanelStyle::TextStyle::body, this);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As wide as the widest value, so the digits do not shift the row.
    m_percent->setMinimumWidth(m_percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")));
    header->addWidget(m_percent);
    group->addLayout(header);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(PanelStyle::intensityItemSpacing);
    m_decrease = new QToolButton(this);
    m_decrease->setAutoRaise(true);
    m_decrease->setIcon(PanelStyle::symbolIcon(PanelStyle::Symbol::minus));
    m_decrease->setAccessibleName(tr("Decrease intensity"));
    connect(m_decrease, &QToolButton::clicked, this, [this] {
        m_state.setIntensity(m_state.configuration()->intensity + -IntensityArithmetic::step);
    });
    controls->addWidget(m_decrease);

    m_slider = new IntensitySlider(this);
    m_slider->setRange(0, IntensityArithmetic::sliderSteps);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    m_slider->setAccessibleName(tr("Texture intensity"));
    m_slider->setAccessibleDescription(tr("Adjusts how strongly the texture appears"));
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        m_state.setIntensity(IntensityArithmetic::intensityForSliderPosition(position));
    });
    controls->addWidget(m_slider, 1);

    m_increase = new QToolButton(this);
    m_increase->setAutoRaise(true);
    m_increase->setIcon(PanelStyle::symbolIcon(PanelStyle::Symbol::plus));
    m_increase->setAccessibleName(tr("Increase intensity"));
    connect(m_increase, &QToolButton::clicked, this,
            [this] { m_state.setIntensity(m_state.configuration()->intensity + IntensityArithmetic::step); });
    controls->addWidget(m_increase);
    group->addLayout(controls);
    layout.addLayout(group);
}

void PanelWidget::buildExclusions(QVBoxLayout& layout) {
    m_exclusionsButton = new QPushButton(tr("Excluded Applications"), this);
    m_exclusionsButton->setAccessibleName(m_exclusionsButton->text());
    m_exclusionsMenu = new QMenu(m_exclusionsButton);
    m_exclusionsButton->setMenu(m_exclusionsMenu);
    m_exclusionsButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_exclusionsMenu, &QMenu::aboutToHide, this, &PanelWidget::notifyPopupClosedLater);
    layout.addWidget(m_exclusionsButton, 0, Qt::AlignLeft);
    // The list stays editable (it is kept for sessions that can follow the
    // application in front), but it must not look as if it worked here.
    if (m_context.frontmostApplication == FrontmostApplicationSupport::notFollowed) {
        auto* note = makeLabel(m_context.frontmostUnavailableNote
                                   ? QString::fromStdString(*m_context.frontmostUnavailableNote)
                                   : tr("This desktop does not tell which application is in front, so "
                                        "excluded applications do not pause the overlay here."),
                               PanelStyle::TextStyle::caption, this);
        note->setObjectName(QStringLiteral("exclusionsUnavailable"));
        note->setWordWrap(true);
        note->setAccessibleName(note->text());
        layout.addWidget(note);
    }
}

void PanelWidget::buildFullScreenPause(QVBoxLayout& layout) {
    m_pauseForFullScreen = new QCheckBox(tr("Pause for Full-Screen Windows"), this);
    m_pauseForFullScreen->setObjectName(QStringLiteral("pauseForFullScreen"));
    m_pauseForFullScreen->setAccessibleName(m_pauseForFullScreen->text());
    m_pauseForFullScreen->setAccessibleDescription(
        tr("Hides the texture on a display while a full-screen window there is in front"));
    connect(m_pauseForFullScreen, &QCheckBox::toggled, this,
            [this](bool checked) { m_state.setPausesForFullScreen(checked); });
    layout.addWidget(m_pauseForFullScreen);
    if (m_context.fullScreenUnavailableNote) {
        auto* note = makeLabel(QString::fromStdString(*m_context.fullScreenUnavailableNote),
                               PanelStyle::TextStyle::caption, this);
        note->setObjectName(QStringLiteral("fullScreenUnavailable"));
        note->setWordWrap(true);
        note->setAccessibleName(note->text());
        layout.addWidget(note);
    }
}

void PanelWidget::buildSchedule(QVBoxLayout& layout) {
    // The header and the editor share one block without spacing, so the
    // editor grows out of the header from nothing when the section opens.
    auto* section = new QVBoxLayout();
    section->setSpacing(0);
    m_scheduleHeader = new ScheduleHeaderButton(this);
    m_scheduleHeader->setAccessibleDescription(tr("Configure daily times when the overlay may appear"));
    connect(m_scheduleHeader, &QAbstractButton::clicked, this,
            [this] { setScheduleExpanded(!m_isScheduleExpanded, Animation::animated); });
    section->addWidget(m_scheduleHeader);

    m_editorHolder = new QWidget(this);
    auto* holderLayout = new QVBoxLayout(m_editorHolder);
    holderLayout->setContentsMargins(0, PanelStyle::elementSpacing + PanelStyle::editorOffset, 0, 0);
    m_editorHolder->setFixedHeight(0);
    m_editorHolder->hide();
    section->addWidget(m_editorHolder);
    layout.addLayout(section);

    m_expandAnimation = new QVariantAnimation(this);
    m_expandAnimation->setDuration(PanelStyle::expandAnimationMilliseconds);
    m_expandAnimation->setEasingCurve(easeInOut());
    m_expandAnimation->setStartValue(0.0);
    m_expandAnimation->setEndValue(1.0);
    connect(m_expandAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setExpandProgress(value.toDouble()); });
    connect(m_expandAnimation, &QVariantAnimation::finished, this,
            [this] { setExpandProgress(m_isScheduleExpanded ? 1.0 : 0.0); });
}

void PanelWidget::buildShortcutPicker(QVBoxLayout& layout) {
    auto* row = new QHBoxLayout();
    row->setSpacing(PanelStyle::intensityItemSpacing);
    auto* label = makeLabel(tr("Global Shortcut"), PanelStyle::TextStyle::body, this);
    row->addWidget(label);
    m_shortcutPicker = new PickerComboBox(this);
    m_shortcutPicker->setAccessibleName(tr("Global overlay shortcut"));
    m_shortcutPicker->setAccessibleDescription(
        tr("Selects the keyboard shortcut available in every application"));
    m_shortcutPicker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (auto binding : allHotKeyBindings)
        m_shortcutPicker->addItem(shortcutTitle(binding));
    label->setBuddy(m_shortcutPicker);
    label->setAccessibleName(m_shortcutPicker->accessibleName());
    connect(m_shortcutPicker, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || static_cast<size_t>(index) >= allHotKeyBindings.size())
            return;
        HotKeyController::request(m_state, allHotKeyBindings[static_cast<size_t>(index)]);
        // The picker shows the binding in force until the request is confirmed.
        redraw();
    });
    connect(m_shortcutPicker, &PickerComboBox::popupHidden, this, &PanelWidget::notifyPopupClosedLater);
    row->addWidget(m_shortcutPicker, 1);
    layout.addLayout(row);
    layout.addWidget(new ShortcutCaptureSection(
        m_state, m_context.globalShortcut != GlobalShortcutSupport::unavailable, this));

    m_shortcutError = makeLabel({}, PanelStyle::TextStyle::caption, this);
    m_shortcutError->setWordWrap(true);
    layout.addWidget(m_shortcutError);

    // Nothing would answer a choice: say so and where a key can be bound.
    if (m_context.globalShortcut == GlobalShortcutSupport::unavailable) {
        m_shortcutPicker->setEnabled(false);
        auto* note = makeLabel(
            m_context.shortcutUnavailableNote
                ? QString::fromStdString(*m_context.shortcutUnavailableNote)
                : tr("This desktop offers no global shortcuts to programs. Bind \u201cleafshade toggle\u201d "
                     "to a key in its keyboard settings; on sway: bindsym Ctrl+Alt+p exec leafshade toggle"),
            PanelStyle::TextStyle::caption, this);
        note->setObjectName(QStringLiteral("shortcutUnavailable"));
        note->setWordWrap(true);
        note->setAccessibleName(note->text());
        layout.addWidget(note);
    } else if (m_context.assignedShortcut) {
        auto* note = makeLabel(tr("The desktop assigned %1 to this shortcut. It is changed in the "
                                  "desktop's settings.")
                                   .arg(QString::fromStdString(*m_context.assignedShortcut)),
                               PanelStyle::TextStyle::caption, this);
        note->setObjectName(QStringLiteral("shortcutAssigned"));
        note->setWordWrap(true);
        note->setAccessibleName(note->text());
        layout.addWidget(note);
    }
}

void PanelWidget::buildStartAtLogin(QVBoxLayout& layout) {
    m_startAtLogin = new QCheckBox(tr("Start at Login"), this);
    m_startAtLogin->setAccessibleName(m_startAtLogin->text());
    m_startAtLogin->setAccessibleDescription(tr("Starts Leafshade when you log in"));
    // Toggled, not clicked: a screen reader's toggle action changes the box
    // without a click. The panel's own updates block the signal.
    connect(m_startAtLogin, &QCheckBox::toggled, this, &PanelWidget::setStartAtLogin);
    layout.addWidget(m_startAtLogin);

    m_startAtLoginError = makeLabel({}, PanelStyle::TextStyle::caption, this);
    m_startAtLoginError->setWordWrap(true);
    m_startAtLoginError->setVisible(false);
    layout.addWidget(m_startAtLoginError);
}

void PanelWidget::setStartAtLogin(bool enabled) {
    auto const changed = m_context.startAtLogin->setEnabled(enabled);
    // The switch shows what the file says now, whether or not the change
    // went through.
    {
        QSignalBlocker const blocker(m_startAtLogin);
        m_startAtLogin->setChecked(m_context.startAtLogin->isEnabled());
    }
    m_startAtLoginError->setVisible(changed.isError());
    if (changed.isError()) {
        auto const problem = changed.error().message();
        m_startAtLoginError->setText(QString::fromStdString(problem));
        m_startAtLoginError->setAccessibleName(QStringLiteral("Start at login error: ") +
                                               m_startAtLoginError->text());
        AppLog::lifecycle().error("Start at login not changed: " + problem);
    }
    updateHeight();
}

void PanelWidget::showStartAtLogin() {
    if (!m_startAtLogin)
        return;
    QSignalBlocker const blocker(m_startAtLogin);
    m_startAtLogin->setChecked(m_context.startAtLogin->isEnabled());
    // An old failure says nothing about the file as it is now.
    m_startAtLoginError->setVisible(false);
}

void PanelWidget::buildFooter(QVBoxLayout& layout) {
    auto const version = QString::fromStdString(VersionInfo::versionText());
    m_version = makeLabel(QStringLiteral("Leafshade ") + version, PanelStyle::TextStyle::body, this);
    m_version->setAccessibleName(QStringLiteral("Leafshade version ") + version);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout.addWidget(m_version);

    m_privacyNote = makeLabel(tr("Local only: Leafshade reads no files of yours and sends nothing anywhere."),
                              PanelStyle::TextStyle::caption, this);
    m_privacyNote->setWordWrap(true);
    m_privacyNote->setAccessibleName(
        tr("Privacy: local only. Leafshade reads no files of yours and sends nothing anywhere."));
    layout.addWidget(m_privacyNote);

    // No window on X11 or Wayland can keep out of a capture of the screen;
    // a desktop that draws the overlay itself may leave it out of some.
    m_captureNote =
        makeLabel(m_context.captureNote ? QString::fromStdString(*m_context.captureNote)
                                        : tr("Screenshots and screen sharing include the texture."),
                  PanelStyle::TextStyle::smallCaption, this);
    m_captureNote->setWordWrap(true);
    m_captureNote->setAccessibleName(m_captureNote->text());
    layout.addWidget(m_captureNote);

    layout.addWidget(makeSeparator(this));

    m_quit = new QPushButton(tr("Quit Leafshade"), this);
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quitKey, &QShortcut::activated, m_quit, [this] { m_quit->animateClick(); });
    m_quit->setAccessibleName(m_quit->text());
    m_quit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(m_quit, &QPushButton::clicked, this, [this] {
        if (m_context.quit)
            m_context.quit();
    });
    layout.addWidget(m_quit, 0, Qt::AlignLeft);
}

void PanelWidget::toggleOverlay() {
    m_state.toggleOverlay();
    AppLog::statusChanged(m_state.statusText());
}

void PanelWidget::showUnsavedSettings() {
    auto const reason = m_state.unsavedSettingsReason();
    m_unsavedSettings->setVisible(reason.has_value());
    if (reason) {
        m_unsavedSettings->setText(tr("Settings are not saved (%1); changes last until Leafshade quits.")
                                       .arg(QString::fromStdString(*reason)));
        m_unsavedSettings->setAccessibleName(m_unsavedSettings->text());
    }
}

void PanelWidget::redraw() {
    // What the overlay does, and when paused why, in one line; what to do
    // about it under it.
    auto const pause = pauseReasonOf(m_state, m_context.pauseReason ? m_context.pauseReason() : std::nullopt);
    auto const status = QString::fromStdString(statusLine(*m_state.userEnabled(), pause));
    m_status->setText(status);
    m_pauseReason->setVisible(pause.has_value());
    if (pause) {
        m_pauseReason->setText(QString::fromStdString(pause->remedy()));
        m_pauseReason->setAccessibleName(m_pauseReason->text());
    }
    m_status->setAccessibleName(QStringLiteral("Overlay status: ") + status +
                                (pause ? QStringLiteral(" ") + m_pauseReason->text() : QString()));
    showUnsavedSettings();
    m_unsavedCheck->start();

    {
        QSignalBlocker const blocker(m_pauseForFullScreen);
        m_pauseForFullScreen->setChecked(*m_state.pausesForFullScreen());
    }

    m_toggle->setText(*m_state.userEnabled() ? tr("Turn Overlay Off") : tr("Turn Overlay On"));
    m_toggle->setAccessibleName(m_toggle->text());

    auto const& presets = TexturePreset::allCases();
    auto const selected = std::find(presets.begin(), presets.end(), m_state.selectedPreset().get());
    m_presetPicker->setCurrentIndex(selected == presets.end() ? -1
                                                              : static_cast<int>(selected - presets.begin()));

    float const intensity = m_state.configuration()->intensity;
    auto const percent = IntensityArithmetic::percent(intensity);
    m_percent->setText(QStringLiteral("%1%").arg(percent));
    m_percent->setAccessibleName(m_percent->text());
    {
        // Showing the state is not a move of the slider.
        QSignalBlocker const blocker(m_slider);
        m_slider->setValue(IntensityArithmetic::sliderPosition(intensity));
    }
    static_cast<IntensitySlider*>(m_slider)->setPercent(percent);
    m_decrease->setEnabled(IntensityArithmetic::canDecrease(intensity));
    m_increase->setEnabled(IntensityArithmetic::canIncrease(intensity));

    rebuildExclusionsMenu();

    m_scheduleHeader->setAccessibleName(m_isScheduleExpanded ? tr("Collapse Schedule")
                                                             : tr("Expand Schedule"));

    auto const binding = m_state.hotKeyBinding().get();
    for (size_t index = 0; index < allHotKeyBindings.size(); ++index) {
        // The choice in force reads as the keys that trigger it, where the
        // desktop gave it others.
        auto const isAssigned = allHotKeyBindings[index] == binding && binding != HotKeyBinding::disabled &&
                                m_context.assignedShortcut;
        m_shortcutPicker->setItemText(static_cast<int>(index),
                                      isAssigned ? QString::fromStdString(*m_context.assignedShortcut)
                                                 : shortcutTitle(allHotKeyBindings[index]));
        if (allHotKeyBindings[index] == binding)
            m_shortcutPicker->setCurrentIndex(static_cast<int>(index));
    }
    // A chord of the user's own shows as one more row while it is in force.
    auto const ownRow = static_cast<int>(allHotKeyBindings.size());
    if (binding.isCustom()) {
        if (m_shortcutPicker->count() == ownRow)
            m_shortcutPicker->addItem({});
        m_shortcutPicker->setItemText(ownRow, m_context.assignedShortcut
                                                  ? QString::fromStdString(*m_context.assignedShortcut)
                                                  : shortcutTitle(binding));
        m_shortcutPicker->setCurrentIndex(ownRow);
    } else if (m_shortcutPicker->count() > ownRow) {
        m_shortcutPicker->removeItem(ownRow);
    }
    auto const& error = m_state.hotKeyError().get();
    // Where no chord can be had, the note under the picker says why; the
    // refusal of the chord would say it again.
    m_shortcutError->setVisible(error.has_value() &&
                                m_context.globalShortcut != GlobalShortcutSupport::unavailable);
    if (error) {
        m_shortcutError->setText(QString::fromStdString(*error));
        m_shortcutError->setAccessibleName(QStringLiteral("Global shortcut error: ") +
                                           m_shortcutError->text());
    }
    updateHeight();
}

void PanelWidget::rebuildExclusionsMenu() {
    // The entry being chosen may be the one whose removal caused this redraw:
    // retire the old entries once control is back in the event loop.
    for (auto* action : m_exclusionsMenu->actions()) {
        m_exclusionsMenu->removeAction(action);
        if (action->parent() == m_exclusionsMenu)
            action->deleteLater();
    }
    auto const& applications = m_state.excludedApplications().get();
    if (applications.empty()) {
        auto* none = m_exclusionsMenu->addAction(tr("No excluded applications"));
        none->setEnabled(false);
    } else {
        for (auto const& application : applications) {
            auto* entry = m_exclusionsMenu->addAction(
                tr("Remove ") + menuText(QString::fromStdString(application.displayName)));
            connect(entry, &QAction::triggered, this,
                    [this, id = application.desktopEntryId] { m_state.removeExcludedApplication(id); });
        }
        m_exclusionsMenu->addSeparator();
    }
    bool const isFull = applications.size() >= AppState::maximumExcludedApplications;
    auto* add = m_exclusionsMenu->addAction(isFull ? tr("Add Application (the list is full)")
                                                   : tr("Add Application\u2026"));
    add->setEnabled(m_context.applications != nullptr && !isFull);
    connect(add, &QAction::triggered, this, &PanelWidget::addApplication, Qt::QueuedConnection);
}

void PanelWidget::addApplication() {
    if (!m_context.applications || m_isChooserOpen)
        return;
    m_isChooserOpen = true;
    auto const application = ApplicationChooser::choose(*m_context.applications, window());
    m_isChooserOpen = false;
    if (application) {
        if (auto refusal = m_state.addExcludedApplication(*application))
            AppLog::lifecycle().error("Did not exclude " + application->desktopEntryId + ": " +
                                      describe(*refusal));
    }
    notifyPopupClosedLater();
}

bool PanelWidget::hasOpenPopup() const {
    return m_isChooserOpen || m_exclusionsMenu->isVisible() || m_presetPicker->isPopupOpen() ||
           m_shortcutPicker->isPopupOpen();
}

void PanelWidget::notifyPopupClosedLater() {
    // A menu entry may open the chooser right after the menu closes; only
    // report once nothing is open any more.
    QTimer::singleShot(0, this, [this] {
        if (!hasOpenPopup())
            Q_EMIT popupClosed();
    });
}

void PanelWidget::setScheduleExpanded(bool expanded, Animation animation) {
    if (expanded == m_isScheduleExpanded && m_expandAnimation->state() == QAbstractAnimation::Stopped)
        return;
    m_isScheduleExpanded = expanded;
    if (expanded && !m_scheduleEditor) {
        // A fresh editor each time the section opens: its times start again
        // at 09:00 and 17:00.
        m_scheduleEditor = new ScheduleEditorWidget(m_state, m_editorHolder);
        m_editorHolder->layout()->addWidget(m_scheduleEditor);
        // A range added or removed while the section is open (here or from
        // the command line) changes its height; a running animation measures
        // afresh on each frame anyway.
        connect(m_scheduleEditor, &ScheduleEditorWidget::rowsChanged, this, [this] {
            if (m_expandAnimation->state() == QAbstractAnimation::Stopped)
                setExpandProgress(m_isScheduleExpanded ? 1.0 : 0.0);
        });
        // Shown at once: the layout counts hidden widgets as empty, and the
        // section's full height is measured right away.
        m_scheduleEditor->show();
        m_editorHolder->show();
    }
    m_scheduleHeader->setAccessibleName(expanded ? tr("Collapse Schedule") : tr("Expand Schedule"));

    if (animation == Animation::immediate) {
        m_expandAnimation->stop();
        setExpandProgress(expanded ? 1.0 : 0.0);
        return;
    }
    // Played forwards to open and backwards to close; a click during the
    // animation turns it round where it stands.
    m_expandAnimation->setDirection(expanded ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    if (m_expandAnimation->state() != QAbstractAnimation::Running)
        m_expandAnimation->start();
}

void PanelWidget::setExpandProgress(double progress) {
    m_scheduleHeader->setChevronRotation(90.0 * progress);
    if (m_scheduleEditor) {
        invalidateRecursively(*m_editorHolder->layout());
        int const fullHeight = m_editorHolder->layout()->totalHeightForWidth(contentsRect().width() -
                                                                             2 * PanelStyle::panelInset);
        int const full = fullHeight > 0 ? fullHeight : m_editorHolder->layout()->totalSizeHint().height();
        m_editorHolder->setFixedHeight(static_cast<int>(std::lround(full * progress)));
    }
    if (progress <= 0.0 && !m_isScheduleExpanded && m_scheduleEditor) {
        // Closing discards the times the person set.
        m_editorHolder->hide();
        m_scheduleEditor->hide();
        m_scheduleEditor->deleteLater();
        m_scheduleEditor = nullptr;
        m_editorHolder->setFixedHeight(0);
    }
    updateHeight();
}

void PanelWidget::updateHeight() {
    auto* panelLayout = layout();
    if (!panelLayout)
        return;
    invalidateRecursively(*panelLayout);
    int height = panelLayout->totalHeightForWidth(PanelStyle::panelWidth);
    if (height <= 0)
        height = panelLayout->totalSizeHint().height();
    if (height != this->height() || minimumHeight() != height)
        setFixedHeight(height);
}

void PanelWidget::applyTones() {
    PanelStyle::applyTone(*m_pauseReason, Tone::secondary, palette());
    PanelStyle::applyTone(*m_percent, Tone::secondary, palette());
    PanelStyle::applyTone(*m_shortcutError, Tone::error, palette());
    PanelStyle::applyTone(*m_unsavedSettings, Tone::error, palette());
    if (m_startAtLoginError)
        PanelStyle::applyTone(*m_startAtLoginError, Tone::error, palette());
    PanelStyle::applyTone(*m_version, Tone::secondary, palette());
    PanelStyle::applyTone(*m_privacyNote, Tone::secondary, palette());
    PanelStyle::applyTone(*m_captureNote, Tone::tertiary, palette());
}

void PanelWidget::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyTones();
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateHeight();
}

void PanelWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The reason the overlay is held back is not part of the state, nor is
    // the login entry: look again.
    showStartAtLogin();
    redraw();
}

} // namespace leafshade
