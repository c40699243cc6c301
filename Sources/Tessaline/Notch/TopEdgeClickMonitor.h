#pragma once

#include <QObject>
#include <QPointF>

#include <functional>

namespace Tessaline {

namespace Platform {
class GlobalInput;
}

// Watches every left click, wherever it goes and without taking it, and asks
// shouldHandle() whether it opens the notch; the application delegate
// supplies the rule and the action. Locations are logical global
// coordinates, top-left origin.
class TopEdgeClickMonitor : public QObject
{
    Q_OBJECT
public:
    explicit TopEdgeClickMonitor(Platform::GlobalInput &input, QObject *parent = nullptr);
    ~TopEdgeClickMonitor() override;

    std::function<void()> onTopEdgeClick;
    std::function<bool(QPointF location)> shouldHandle;

    // Starts watching, once. Without global input nothing starts, and a
    // later start() tries again.
    void start();
    void stop();
    [[nodiscard]] bool isWatching() const { return bool(m_tap); }

private:
    Platform::GlobalInput &m_input;
    QMetaObject::Connection m_tap;
};

} // namespace Tessaline
