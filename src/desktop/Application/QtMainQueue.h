#pragma once

#include "Platform/MainQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace leafshade {

// Posts tasks to the Qt event loop of the main thread; each runs in its own
// turn of the loop, never inside the call that posted it.
class QtMainQueue final : public MainQueue {
public:
    void post(std::function<void()> task) override {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
    }
};

} // namespace leafshade
