#include "UI/AboutSection.h"

#include "UI/PanelWidget.h"
#include "Version/VersionInfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace leafshade {

AboutSection::AboutSection(const PanelContext& context, QWidget* parent)
    : PanelSection(context, parent) {
    m_privacyNote = makeLabel(tr("Local only: Leafshade reads no files of yours and sends nothing anywhere."),
                              PanelStyle::TextStyle::caption);
    m_privacyNote->setWordWrap(true);
    m_privacyNote->setAccessibleName(
        tr("Privacy: local only. Leafshade reads no files of yours and sends nothing anywhere."));
    column().addWidget(m_privacyNote);

    // No window on X11 or Wayland can keep out of a capture of the screen;
    // a desktop that draws the overlay itself may leave it out of some.
    m_captureNote =
        makeLabel(m_context.captureNote ? QString::fromStdString(*m_context.captureNote)
                                        : tr("Screenshots and screen sharing include the texture."),
                  PanelStyle::TextStyle::smallCaption);
    m_captureNote->setWordWrap(true);
    m_captureNote->setAccessibleName(m_captureNote->text());
    column().addWidget(m_captureNote);

    auto const version = QString::fromStdString(VersionInfo::versionText());
    m_version = makeLabel(QStringLiteral("Leafshade ") + version, PanelStyle::TextStyle::body);
    m_version->setAccessibleName(QStringLiteral("Leafshade version ") + version);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The version and Quit share the panel's last row, under the notes, as a
    // popover's footer does; made after the notes, so screen readers meet
    // them in the order they are seen.
    auto* footer = new QHBoxLayout();
    footer->setSpacing(PanelStyle::intensityItemSpacing);
    footer->addWidget(m_version, 1);

    auto* quit = new QPushButton(tr("Quit Leafshade"), this);
    auto* quitKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quitKey, &QShortcut::activated, quit, [quit] { quit->animateClick(); });
    quit->setAccessibleName(quit->text());
    quit->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(quit, &QPushButton::clicked, this, [this] {
        if (m_context.quit)
            m_context.quit();
    });
    footer->addWidget(quit);
    column().addLayout(footer);
    applyTones();
}

void AboutSection::applyTones() {
    PanelStyle::applyTone(*m_version, PanelStyle::Tone::secondary, palette());
    PanelStyle::applyTone(*m_privacyNote, PanelStyle::Tone::secondary, palette());
    PanelStyle::applyTone(*m_captureNote, PanelStyle::Tone::tertiary, palette());
}

} // namespace leafshade
