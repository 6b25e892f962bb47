#pragma once

#include "State/AppState.h"
#include "Support/Subscription.h"

#include <QPushButton>
#include <QWidget>
#include <optional>

class QKeyEvent;
class QLabel;

namespace leafshade {

// The field that records a chord: clicked (or Space/Return while focused),
// it listens for the next chord pressed. Modifiers alone wait for a key;
// Escape cancels; Backspace or Delete alone clears the shortcut.
class KeyCaptureField : public QPushButton {
    Q_OBJECT
public:
    explicit KeyCaptureField(QWidget* parent = nullptr);

    bool isCapturing() const { return m_isCapturing; }
    void startCapture();
    void cancelCapture();
    // What the field shows while it does not listen.
    void setChordText(const QString& text);

    // The chord a key press makes, as Qt reports it; none for a key no chord
    // can end in (a modifier, a dead key, a key of another layout).
    static std::optional<HotKeyChord> chordOf(const QKeyEvent& event);
    // The modifiers held, as "Ctrl+Shift+…", while no key has come yet.
    static QString pendingText(Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void chordPressed(leafshade::HotKeyChord chord);
    void keyRefused(const QString& reason);
    void cleared();
    void captureChanged(bool isCapturing);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setCapturing(bool capturing);
    void showIdle();

    bool m_isCapturing = false;
    QString m_chordText;
};

// The panel's row for a chord of the user's own: a key-capture field that
// shows the chord in force when it is one of the user's own, and a line that
// says why a pressed chord is refused before it is asked for. The answer of
// the desktop (taken by another program) is shown where the picker's is.
class ShortcutCaptureSection : public QWidget {
    Q_OBJECT
public:
    // `isAvailable`: false where no global shortcut can be had at all.
    ShortcutCaptureSection(AppState& state, bool isAvailable, QWidget* parent = nullptr);

    KeyCaptureField* field() const { return m_field; }

private:
    void redraw();
    void request(HotKeyBinding binding);

    AppState& m_state;
    KeyCaptureField* m_field{};
    QLabel* m_note{};
    Subscription m_bindingChanges;
};

} // namespace leafshade
