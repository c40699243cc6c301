#pragma once

#include <QString>
#include <QUuid>

namespace Tessaline {

// A note to the makers: its identity (kept for the life of the note and sent
// as "submission_id"), a title and the message. Limits count Unicode
// scalars.
struct FeedbackDraft
{
    static constexpr qsizetype maximumTitleScalars = 120;
    static constexpr qsizetype maximumMessageScalars = 5000;

    QUuid id;
    QString title;
    QString message;

    // The identifier as it is stored and sent: hyphenated, upper case.
    [[nodiscard]] QString idText() const { return id.toString(QUuid::WithoutBraces).toUpper(); }

    friend bool operator==(const FeedbackDraft &, const FeedbackDraft &) = default;
};

} // namespace Tessaline
