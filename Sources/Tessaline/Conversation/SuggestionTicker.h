#pragma once

#include "Tessaline/Core/Clock.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <random>

namespace Tessaline {

// The example requests the input face offers, in catalogue order, and the
// test of which of them the user can use now.
namespace SuggestionCatalog {

// The prompts usable with file access, on-screen guidance and these
// connected toolkits (service identifiers, "applecalendar", "applenotes").
[[nodiscard]] QStringList available(bool fileAccess, bool screenGuidance, const QSet<QString> &connectedToolkits);

} // namespace SuggestionCatalog

// The faint line of example prompts: while shown it moves to another usable
// prompt every two seconds, each usable prompt once per cycle in a random
// order; a new cycle never begins with the prompt just shown. A change of
// the usable list starts a fresh cycle at once. Main thread; ticks on the
// injected clock.
class SuggestionTicker : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The ticker belongs to the conversation view.")
    Q_PROPERTY(QString current READ shown NOTIFY currentChanged)
public:
    static constexpr Duration tickInterval = std::chrono::seconds(2);

    explicit SuggestionTicker(Clock &clock, QObject *parent = nullptr);
    ~SuggestionTicker() override;

    // The prompt on screen: the current one while still usable, else none.
    [[nodiscard]] QString shown() const;
    [[nodiscard]] const QStringList &usable() const { return m_usable; }
    [[nodiscard]] bool isShown() const { return m_isShown; }

    // The prompts usable now; a change starts a fresh cycle.
    void setUsable(const QStringList &usable);
    // The view comes on screen (a fresh cycle, then a tick every two
    // seconds) or goes.
    Q_INVOKABLE void setShown(bool shown);

    // Orders the prompts of a new cycle: a random permutation unless
    // replaced.
    std::function<void(QStringList &)> shuffle;

Q_SIGNALS:
    void currentChanged();

private:
    void advance(bool reset);
    void scheduleTick();

    Clock &m_clock;
    QStringList m_usable;
    QString m_current;
    QStringList m_remaining;
    bool m_isShown = false;
    ScheduledWork m_tick;
    std::mt19937 m_random{std::random_device{}()};
};

} // namespace Tessaline
