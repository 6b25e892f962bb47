#include "Application/QtEventLoop.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

namespace leafshade {

void QtEventLoop::post(std::function<void()> task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

Subscription QtEventLoop::watchReadable(int fd, std::function<void()> onReadable) {
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [callback = std::move(onReadable)] { callback(); });
    return Subscription([notifier = QPointer(notifier)] {
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
    });
}

Subscription QtEventLoop::startTimer(std::chrono::milliseconds delay, std::function<void()> onTimeout) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, callback = std::move(onTimeout)] {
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
