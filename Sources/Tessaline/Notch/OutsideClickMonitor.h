#pragma once

#include <QObject>
#include <QPointF>

#include <functional>

namespace Tessaline {

namespace Platform {
class GlobalInput;
}

// Reports mouse-button presses that go to other applications' windows, so
// the delegate can close an open notch; shouldIgnore() excludes clicks by
// location (logical global coordinates, top-left origin). Once started it
// watches for the life of the process.
class OutsideClickMonitor : public QObject
{
    Q_OBJECT
public:
    explicit OutsideClickMonitor(Platform::GlobalInput &input, QObject *parent = nullptr);

    std::function<void()> onClickOutside;
    std::function<bool(QPointF location)> shouldIgnore;

    void start();
    [[nodiscard]] bool isWatching() const { return bool(m_monitor); }

private:
    Platform::GlobalInput &m_input;
    QMetaObject::Connection m_monitor;
};

} // namespace Tessaline
