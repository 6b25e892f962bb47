#pragma once

#include "Support/Subscription.h"
#include "UI/PanelStyle.h"

#include <QWidget>
#include <vector>

class QLabel;
class QLayout;
class QVBoxLayout;

namespace leafshade {

struct PanelContext;
class AppState;

// One part of the panel (the overlay's switch, the texture, the
// intensity...): a widget that subscribes to the properties of the state it
// shows and to nothing else, so a change redraws only the sections that show
// it. A new part of the panel is a new subclass added by PanelWidget.
class PanelSection : public QWidget {
    Q_OBJECT
public:
    PanelSection(const PanelContext& context, QWidget* parent);

    // Looks again at what the state does not announce (the reason the
    // overlay is held back, the login entry on disk): when the panel is
    // shown, and when the program learns it changed.
    virtual void refresh() {}
    // True while a menu, a list or a dialog of the section is open.
    virtual bool hasOpenPopup() const { return false; }

Q_SIGNALS:
    // The section's height may have changed (a line shown or hidden).
    void contentChanged();
    // A popup counted by hasOpenPopup() closed.
    void popupClosed();

protected:
    // Keeps the subscription for the section's lifetime.
    void keep(Subscription subscription) { m_subscriptions.push_back(std::move(subscription)); }
    // The section's column, without margins: sections are stacked by the
    // panel, which sets the insets and separators.
    QVBoxLayout& column() { return *m_column; }
    QLabel* makeLabel(const QString& text, PanelStyle::TextStyle style);
    // A caption that says what the desktop does not offer, named for screen
    // readers by its text.
    QLabel* addNote(const QString& text, const QString& objectName);
    // The tones are taken from the palette again when it changes (the
    // desktop switched between light and dark).
    virtual void applyTones() {}
    void changeEvent(QEvent* event) override;

    const PanelContext& m_context;
    AppState& m_state;

private:
    QVBoxLayout* m_column;
    std::vector<Subscription> m_subscriptions;
};

// Layouts, and the layout items of widgets, keep their measures until their
// next activation: forgets them all, down through the child widgets' own
// layouts (the schedule editor's rows live two widgets deep), so a measure
// taken right after a change is right.
void invalidateRecursively(QLayout& layout);

} // namespace leafshade
