#pragma once

#include "Platform/PrivacyAccess.h"
#include "Platform/PrivacyPanes.h"

#include <QHash>
#include <QList>
#include <QUrl>

namespace Tessaline::Testing {

// What the desktop would answer about each permission. A request records
// the kind, answers from `answers` (a kind without an answer reads its
// status) and, like the desktop, leaves the answer in the status of the
// kinds the user is asked about (microphone, speech, calendar).
class FakePrivacyAccess final : public Platform::PrivacyAccess
{
public:
    QHash<Kind, Status> statuses;
    QHash<Kind, bool> answers;
    QList<Kind> requested;
    mutable int statusReads = 0;
    int turnOnCalls = 0;
    // What switching assistive technologies on does to `accessibility`.
    bool turnOnGrants = true;

    [[nodiscard]] Status status(Kind kind) const override
    {
        ++statusReads;
        return statuses.value(kind, Status::notDetermined);
    }
    [[nodiscard]] QCoro::Task<bool> request(Kind kind) override
    {
        requested << kind;
        const bool granted = answers.contains(kind) ? answers.value(kind) : status(kind) == Status::granted;
        if (kind == Kind::microphone || kind == Kind::speech || kind == Kind::calendar)
            statuses.insert(kind, granted ? Status::granted : Status::denied);
        co_return granted;
    }
    bool turnOnAccessibility() override
    {
        ++turnOnCalls;
        if (turnOnGrants)
            statuses.insert(Kind::accessibility, Status::granted);
        return turnOnGrants;
    }
};

// Remembers every privacy place opened, with its folder.
class FakePrivacyPanes final : public Platform::PrivacyPanes
{
public:
    struct Opened
    {
        QUrl address;
        QString folder;
    };
    QList<Opened> opened;

    void open(const QUrl &address, const QString &folder = {}) override { opened.append({address, folder}); }

    [[nodiscard]] QStringList anchors() const
    {
        QStringList list;
        for (const Opened &entry : opened)
            list << anchor(entry.address).value_or(QStringLiteral("<unreadable>"));
        return list;
    }
};

} // namespace Tessaline::Testing
