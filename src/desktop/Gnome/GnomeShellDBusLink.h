#pragma once

#include "Gnome/GnomeShellDrawing.h"
#include "Gnome/GnomeShellLink.h"
#include "Support/Signal.h"

#include <QDBusMessage>
#include <QObject>
#include <QString>

class QDBusServiceWatcher;

namespace leafshade {

// The extension over the session bus: follows its name, attaches as its
// client whenever the name gets an owner (GNOME Shell's own connection, not
// a program that took the name first), and turns its signals, which it sends
// to its client alone, into the link's.
class GnomeShellDBusLink final : public QObject, public GnomeShellLink, public GnomeShellDrawing {
    Q_OBJECT
public:
    // Attaches at once when the extension is already there, so services
    // built next see its state.
    GnomeShellDBusLink();
    ~GnomeShellDBusLink() override;

    bool isAttached() const override { return m_isAttached; }
    Subscription onAttachedChange(std::function<void()> handler) override {
        return m_attachedChanged.connect(std::move(handler));
    }
    std::optional<std::string> refusal() const override { return m_refusal; }
    std::optional<uint32_t> grabAccelerator(const std::string& accelerator) override;
    void ungrabAccelerator(uint32_t action) override;
    Subscription onAcceleratorActivated(std::function<void(uint32_t)> handler) override {
        return m_acceleratorActivated.connect(std::move(handler));
    }
    Focus focus() const override { return m_focus; }
    Subscription onFocusChange(std::function<void()> handler) override {
        return m_focusChanged.connect(std::move(handler));
    }
    bool isOverviewActive() const override { return m_isOverviewActive; }
    Subscription onOverviewChange(std::function<void()> handler) override {
        return m_overviewChanged.connect(std::move(handler));
    }
    std::optional<std::vector<Rect>> fullScreenMonitors() const override { return m_fullScreenMonitors; }
    Subscription onFullScreenChange(std::function<void()> handler) override {
        return m_fullScreenChanged.connect(std::move(handler));
    }
    std::optional<Rect> indicatorGeometry() const override;
    Subscription onIndicatorActivated(std::function<void(const Rect&)> handler) override {
        return m_indicatorActivated.connect(std::move(handler));
    }

    bool drawsOverlay() const override { return m_isAttached && m_drawsOverlay; }
    Subscription onDrawsOverlayChange(std::function<void()> handler) override {
        return m_attachedChanged.connect(std::move(handler));
    }
    std::vector<Monitor> monitors() const override {
        return drawsOverlay() ? m_monitors : std::vector<Monitor>{};
    }
    Subscription onMonitorsChange(std::function<void()> handler) override {
        return m_monitorsChanged.connect(std::move(handler));
    }
    void setOverlayTile(uint32_t id, int monitor, std::span<const uint8_t> pixels, uint32_t edge) override;
    void setOverlayShown(uint32_t id, bool shown) override;
    void removeOverlay(uint32_t id) override;

private Q_SLOTS:
    void extensionFocusChanged(bool hasFocus, const QString& applicationId);
    void extensionAcceleratorActivated(uint action);
    void extensionOverviewChanged(bool active);
    void extensionFullScreenChanged(const QDBusMessage& message);
    void extensionIndicatorActivated(int x, int y, int width, int height);
    void extensionAvailable();
    void extensionMonitorsChanged();

private:
    void ownerChanged(const QString& owner);
    void attach();
    void detach();
    // The reason, logged once per owner.
    void refuse(std::string reason);
    QDBusMessage call(const QString& method, const QList<QVariant>& arguments = {}) const;
    // A call whose answer nobody waits for; a failure is logged.
    void send(const QString& method, const QList<QVariant>& arguments);
    void readMonitors();

    QDBusServiceWatcher* m_watcher{};
    bool m_isAttached{false};
    // The unique name of the extension's connection while it has the name:
    // calls go there, so a name passed on meanwhile reaches no one else.
    QString m_owner;
    std::optional<std::string> m_refusal;
    // Refused because another Leafshade was attached: tried again once the
    // extension says it is free.
    bool m_isRefusedForAnother{false};
    Focus m_focus;
    bool m_isOverviewActive{false};
    // The extension draws the overlay (its interface is version 3 or later).
    bool m_drawsOverlay{false};
    std::vector<Monitor> m_monitors;
    std::optional<std::vector<Rect>> m_fullScreenMonitors;
    Signal<> m_attachedChanged;
    Signal<> m_monitorsChanged;
    Signal<uint32_t> m_acceleratorActivated;
    Signal<> m_focusChanged;
    Signal<> m_overviewChanged;
    Signal<> m_fullScreenChanged;
    Signal<const Rect&> m_indicatorActivated;
};

} // namespace leafshade
