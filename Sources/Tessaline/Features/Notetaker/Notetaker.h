#pragma once

#include "Tessaline/Motion/AudioLevelMonitor.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace Tessaline {

class Preferences;

// The meeting notetaker: whether it records a meeting or writes the notes
// of one, and the levels of what it records. It owns its level monitor.
// Main thread only.
class Notetaker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The notetaker is created by the application.")
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(Tessaline::AudioLevelMonitor *levels READ levels CONSTANT)
public:
    // `processing` while the notes of a finished recording are written.
    enum class Phase { idle, recording, processing };
    Q_ENUM(Phase)

    // Whether meetings are detected; registered default true.
    static inline const QString detectKey = QStringLiteral("Tessaline.notetaker.detect");
    // Registers the notetaker's defaults; at launch, before anything reads them.
    static void registerDefaults(Preferences &defaults);

    explicit Notetaker(Clock &clock, QObject *parent = nullptr);
    ~Notetaker() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    void setPhase(Phase phase);

    [[nodiscard]] AudioLevelMonitor *levels() const { return m_levels; }

    // Follows the meeting-detection setting: detection runs while it is
    // allowed and switched on. Safe to repeat.
    void updateDetection();

Q_SIGNALS:
    void phaseChanged();

private:
    Phase m_phase = Phase::idle;
    AudioLevelMonitor *m_levels;
};

} // namespace Tessaline
