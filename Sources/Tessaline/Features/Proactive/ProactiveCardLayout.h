#pragma once

#include "Tessaline/Features/Proactive/Model/ProactiveKind.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace Tessaline {

struct ProactiveMail;

// What the proactive card shows for each kind and state: symbols, labels
// and the footer's buttons. The card's QML only lays these out.
namespace ProactiveCardLayout {

// The symbol of the card's header badge, and of its primary action.
[[nodiscard]] QString headerSymbol(ProactiveKind kind);
[[nodiscard]] QString actionSymbol(ProactiveKind kind);

// The header badge: the Gmail mark, a calendar mark, or the kind's symbol.
enum class Badge {
    gmail,
    googleCalendar,
    appleCalendar,
    symbol,
};
// `appleCalendar`: the Apple Calendar setting is on and calendar access is
// granted in full.
[[nodiscard]] Badge badge(ProactiveKind kind, const QString &source, bool appleCalendar);
// The source label beside the badge ("Gmail" for mail kinds).
[[nodiscard]] QString sourceLabel(ProactiveKind kind, const QString &source);
// The time label: "Preview", "Feedback", "Update" or "Just now".
[[nodiscard]] QString timeLabel(ProactiveKind kind, bool preview);
// The loading line's accessible label.
[[nodiscard]] QString loadingLabel(std::optional<ProactiveKind> kind, bool draftingReply);
// The footer shows: always without a result; with one only on mail,
// selection and nudge cards without agenda rows.
[[nodiscard]] bool showsFooter(ProactiveKind kind, bool hasResult, bool hasAgenda);
// The close button's ring counts down: an offer that is no live meeting
// or week-ahead card.
[[nodiscard]] bool countsDown(ProactiveKind kind, bool hasResult, bool hasReplyDraft, bool isLoading);
// "Closes in N seconds", N rounded up.
[[nodiscard]] QString closeValue(double remaining);
// A mail's line in the mail menu: the sender's name, " — ", the subject
// (the subject alone without a name), cut to 80 characters.
[[nodiscard]] QString mailTitle(const ProactiveMail &mail);

// One footer control.
struct Button
{
    enum class Look {
        titled,
        icon,
        // The live transcript of a spoken question.
        transcript,
        // A flexible gap of at least 10 points.
        gap,
        // A line of text filling the row (`title`).
        note,
    };
    // What a press does: "primary", "join", "close", "openMail",
    // "openThread", "suggestReply", "reroll", "copy", "replace", "ask";
    // on the live meeting card "askNotetaker", "catchUp", "clearAnswer",
    // "endRecording".
    QString action;
    // The control's object name; empty: "proactiveButton_" and the action.
    QString name;
    Look look = Look::titled;
    QString title;
    QString symbol;
    // The symbol's size in points and weight ("medium" or "semibold").
    double symbolSize = 12.5;
    QString symbolWeight = QStringLiteral("medium");
    bool gmail = false;
    // "primary" or "secondary".
    QString role = QStringLiteral("secondary");
    // A fixed width; 0 shares the row's room.
    double width = 0;
    QString tooltip;
    QString accessibleName;
    QString hint;
    bool enabled = true;
    // The focus target it binds ("primary", "reply", "copy"), if any.
    QString focus;
    // Pressed with two or more mails, it asks which mail first.
    bool picksMail = false;
    // The icon turns while another version is written.
    bool spins = false;

    [[nodiscard]] QVariantMap toVariant() const;
    friend bool operator==(const Button &, const Button &) = default;
};

// What the footer depends on.
struct FooterState
{
    ProactiveKind kind = ProactiveKind::meeting;
    qsizetype mails = 0;
    bool preview = false;
    std::optional<QUrl> firstJoinURL;
    bool hasEvents = false;
    bool hasResult = false;
    bool hasNotetaker = false;
    // The live meeting card's notetaker: recording (else writing the
    // notes), preparing an answer, showing one.
    bool notetakerRecording = false;
    bool notetakerAnswering = false;
    bool notetakerHasAnswer = false;
    QString action;
    QString primaryTitle;
    bool isAskListening = false;
    bool isRerolling = false;
    bool isReplacing = false;
    std::optional<QString> rerollLabel;
    bool canReplace = false;
    bool canReroll = false;
    bool canAsk = false;
    bool copied = false;
};

// The live meeting card's controls, left to right: the question's words and
// its send button while it is heard; ask, catch up or back to the
// transcript, and end while recording; a line while the notes are written.
[[nodiscard]] QList<Button> notetakerLiveFooter(const FooterState &state);
// The footer's controls, left to right.
[[nodiscard]] QList<Button> footer(const FooterState &state);

} // namespace ProactiveCardLayout

} // namespace Tessaline
