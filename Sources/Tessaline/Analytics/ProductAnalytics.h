#pragma once

#include "Tessaline/Core/Clock.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace Tessaline {

// The one entry through which the application reports product events. One
// instance lives for the whole process; the application delegate creates it
// and hands it to the components that report.
class ProductAnalytics : public QObject
{
    Q_OBJECT
public:
    explicit ProductAnalytics(Clock &clock, QObject *parent = nullptr);

    // The clock of every timestamp and interval here.
    [[nodiscard]] QDateTime now() const { return m_clock.wallNow(); }

    // The notch ("notch"), the settings window ("settings") or the onboarding
    // ("onboarding") became visible or hidden; other names are ignored, and
    // so is a report of the state already known.
    void setSurface(const QString &surface, bool visible);
    [[nodiscard]] const QSet<QString> &surfaces() const { return m_surfaces; }

    // The time of the user's last interaction.
    [[nodiscard]] std::optional<QDateTime> lastInteraction() const { return m_lastInteraction; }
    void setLastInteraction(const QDateTime &when) { m_lastInteraction = when; }
    // Sets the last interaction to now().
    void noteInteraction() { m_lastInteraction = now(); }

private:
    Clock &m_clock;
    QSet<QString> m_surfaces;
    std::optional<QDateTime> m_lastInteraction;
};

} // namespace Tessaline
