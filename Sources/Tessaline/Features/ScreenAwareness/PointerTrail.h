#pragma once

#include <QList>
#include <QObject>
#include <QPointF>

#include <optional>

namespace Tessaline {

// What the pointer did while the assistant key was held: where it went,
// in global logical pixels, oldest first.
struct PointerGesture
{
    QList<QPointF> points;
};

// The path of the pointer recorded while the assistant key is held, shown
// as a fading trail and read as a gesture. Main thread only.
//
// Sampling, the trail's windows and the reading of the gesture plug in
// here; the application creates it at start and keeps it.
class PointerTrail : public QObject
{
    Q_OBJECT
public:
    explicit PointerTrail(QObject *parent = nullptr);
    ~PointerTrail() override;

    // Starts recording the pointer (again from nothing when it records).
    void begin();
    // Stops and removes the trail; the gesture it read, none when there is
    // none (also when nothing was recording).
    [[nodiscard]] std::optional<PointerGesture> finish();
    // Stops and removes the trail without a gesture.
    void cancel();
    [[nodiscard]] bool isRecording() const { return m_recording; }

private:
    bool m_recording = false;
};

} // namespace Tessaline
