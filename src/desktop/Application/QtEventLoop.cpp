/*
 * Delivers posted tasks, descriptor readiness and one-shot timeouts through Qt's event loop.
 * Notifiers and timers are children of the application object, so it must exist first; their
 * Subscriptions hold a QPointer, which turns null once Qt deletes the object.
 */
#include "Application/QtEventLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace leafshade {

void QtEventLoop::post(std::function<void()> task) {
    // Queued even when called on the loop's own thread, so the task never runs inside post().
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

namespace {

Subscription watch(int fd, QSocketNotifier::Type type, std::function<void()> onReady) {
    auto* notifier = new QSocketNotifier(fd, type, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [callback = std::move(onReady)] { callback(); });
    return Subscription([notifier = QPointer(notifier)] {
        if (notifier) {
            // Disabling stops activations at once; deletion waits because this may run inside the
            // notifier's own callback.
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    });
}

} // namespace

Subscription QtEventLoop::watchReadable(int fd, std::function<void()> onReadable) {
    return watch(fd, QSocketNotifier::Read, std::move(onReadable));
}

Subscription QtEventLoop::watchWritable(int fd, std::function<void()> onWritable) {
    return watch(fd, QSocketNotifier::Write, std::move(onWritable));
}

Subscription QtEventLoop::startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, callback = std::move(onTimeout)] {
        // Deletion is deferred until control returns to the loop, so the callback may still cancel
        // its own Subscription.
        timer->deleteLater();
        callback();
    });
    timer->start(delay);
    return Subscription([timer = QPointer(timer)] {
        if (timer) {
            timer->stop();
            timer->deleteLater();
        }
    });
}

} // namespace leafshade
