#pragma once

#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/ProactiveKind.h"
#include "Tessaline/Features/Proactive/Model/ProactiveRecords.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Tessaline {

// The numbers of a weekly dictation recap.
struct ProactiveRecapStats
{
    qint64 words = 0;
    qint64 minutes = 0;
    friend bool operator==(const ProactiveRecapStats &, const ProactiveRecapStats &) = default;
};

// One proactive card. Every producer fills every field; the optional ones
// stay absent unless the kind uses them.
struct ProactiveCandidate
{
    // The card's stable key ("update:" and the version, a UUID for a
    // selection card, …): shown cards are remembered by it.
    QString id;
    ProactiveKind kind = ProactiveKind::meeting;
    // Where the card comes from, shown in its header.
    QString source;
    QString title;
    QString detail;
    // After this the card is no longer worth showing.
    QDateTime expires;
    QList<ProactiveMail> mails;
    QList<ProactiveEvent> events;
    // An example card of canned data for the settings preview: its actions
    // change nothing.
    bool preview = false;
    std::optional<AwaitingReply> awaiting;
    std::optional<ProactiveRecapStats> recap;
    // The primary button's title when the kind's default does not fit.
    std::optional<QString> actionTitle;
    std::optional<ProactiveFlight> flight;
    std::optional<EmailDates::Found> found;
    // Keys of further items this card stands for, remembered with its id.
    QStringList covers;
    // A short line under the card's detail (a hint of what the card knows).
    std::optional<QString> note;

    // The primary button's title: actionTitle when present (even empty),
    // else the kind's default.
    [[nodiscard]] QString action() const;
};

} // namespace Tessaline
