#include "Tessaline/Features/Proactive/ProactiveCardLayout.h"

#include "Tessaline/Features/Proactive/Model/ProactiveEvent.h"
#include "Tessaline/Features/Proactive/Model/ProactiveRecords.h"

#include <QTextBoundaryFinder>

#include <cmath>

namespace Tessaline::ProactiveCardLayout {

using K = ProactiveKind;

QString headerSymbol(ProactiveKind kind)
{
    switch (kind) {
    case K::meeting: return QStringLiteral("calendar");
    case K::email:
    case K::nudge: return QStringLiteral("envelope");
    case K::morning: return QStringLiteral("sun.max");
    case K::update: return QStringLiteral("tray.and.arrow.down");
    case K::wrapup: return QStringLiteral("checkmark.circle");
    case K::evening: return QStringLiteral("moon");
    case K::recap:
    case K::notetaker: return QStringLiteral("waveform");
    case K::feedback: return QStringLiteral("heart.fill");
    case K::selection: return QStringLiteral("text.quote");
    case K::notetakerLive: return QStringLiteral("record.circle");
    case K::notesReady: return QStringLiteral("doc.text");
    case K::conflict: return QStringLiteral("calendar.badge.exclamationmark");
    case K::invite: return QStringLiteral("calendar.badge.clock");
    case K::noVideo: return QStringLiteral("video.slash");
    case K::focus: return QStringLiteral("scope");
    case K::dateFound: return QStringLiteral("calendar.badge.plus");
    case K::flight: return QStringLiteral("airplane");
    case K::weekAhead: return QStringLiteral("sparkles");
    default: break;
    }
    return QStringLiteral("sparkles");
}

QString actionSymbol(ProactiveKind kind)
{
    switch (kind) {
    case K::meeting: return QStringLiteral("sparkles");
    case K::email: return QStringLiteral("speaker.wave.2");
    case K::morning: return QStringLiteral("sun.max");
    case K::update: return QStringLiteral("tray.and.arrow.down");
    case K::wrapup:
    case K::nudge: return QStringLiteral("envelope");
    case K::evening: return QStringLiteral("moon");
    case K::recap: return QStringLiteral("checkmark.circle");
    case K::feedback: return QStringLiteral("bubble.left");
    case K::selection: return QStringLiteral("sparkles");
    case K::notetaker: return QStringLiteral("waveform");
    case K::notetakerLive: return QStringLiteral("stop.fill");
    case K::notesReady:
    case K::conflict:
    case K::invite:
    case K::noVideo: return QStringLiteral("arrow.up.right");
    case K::focus: return QStringLiteral("lock");
    case K::dateFound: return QStringLiteral("calendar.badge.plus");
    case K::flight: return QStringLiteral("airplane");
    case K::weekAhead: return QStringLiteral("sparkles");
    default: break;
    }
    return QStringLiteral("sparkles");
}

Badge badge(ProactiveKind kind, const QString &source, bool appleCalendar)
{
    if (kind == K::email || kind == K::nudge || kind == K::dateFound)
        return Badge::gmail;
    const bool calendarKind = kind == K::meeting || kind == K::morning || kind == K::wrapup || kind == K::conflict
                              || kind == K::invite || kind == K::noVideo || kind == K::focus;
    if (calendarKind || source.contains(QLatin1String("calendar"), Qt::CaseInsensitive))
        return appleCalendar ? Badge::appleCalendar : Badge::googleCalendar;
    return Badge::symbol;
}

QString sourceLabel(ProactiveKind kind, const QString &source)
{
    if (kind == K::email || kind == K::nudge || kind == K::dateFound)
        return QStringLiteral("Gmail");
    return source;
}

QString timeLabel(ProactiveKind kind, bool preview)
{
    if (preview)
        return QStringLiteral("Preview");
    if (kind == K::feedback)
        return QStringLiteral("Feedback");
    if (kind == K::update)
        return QStringLiteral("Update");
    return QStringLiteral("Just now");
}

QString loadingLabel(std::optional<ProactiveKind> kind, bool draftingReply)
{
    if (draftingReply)
        return QStringLiteral("Writing your reply");
    if (kind == K::email)
        return QStringLiteral("Preparing your summary");
    return QStringLiteral("Preparing your brief");
}

bool showsFooter(ProactiveKind kind, bool hasResult, bool hasAgenda)
{
    if (!hasResult)
        return true;
    return (kind == K::email || kind == K::selection || kind == K::nudge) && !hasAgenda;
}

bool countsDown(ProactiveKind kind, bool hasResult, bool hasReplyDraft, bool isLoading)
{
    return !hasResult && !hasReplyDraft && !isLoading && kind != K::notetakerLive && kind != K::weekAhead;
}

QString closeValue(double remaining)
{
    return QStringLiteral("Closes in ") + QString::number(qint64(std::ceil(remaining - 1e-9))) + QStringLiteral(" seconds");
}

QString mailTitle(const ProactiveMail &mail)
{
    const QString name = mail.name();
    const QString title = name.isEmpty() ? mail.subject : name + QStringLiteral(" \u2014 ") + mail.subject;
    // The first 80 characters as the user sees them (graphemes).
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, title);
    int count = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at != -1; at = graphemes.toNextBoundary()) {
        if (++count == 80)
            return title.left(at);
    }
    return title;
}

QVariantMap Button::toVariant() const
{
    static const char *const looks[] = {"titled", "icon", "transcript", "gap", "note"};
    return {{QStringLiteral("action"), action},
            {QStringLiteral("name"), name.isEmpty() ? QStringLiteral("proactiveButton_") + action : name},
            {QStringLiteral("symbolSize"), symbolSize},
            {QStringLiteral("symbolWeight"), symbolWeight},
            {QStringLiteral("look"), QString::fromLatin1(looks[int(look)])},
            {QStringLiteral("title"), title},
            {QStringLiteral("symbol"), symbol},
            {QStringLiteral("gmail"), gmail},
            {QStringLiteral("role"), role},
            {QStringLiteral("fixedWidth"), width},
            {QStringLiteral("tooltip"), tooltip},
            {QStringLiteral("accessibleName"), accessibleName},
            {QStringLiteral("hint"), hint},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("focusTarget"), focus},
            {QStringLiteral("picksMail"), picksMail},
            {QStringLiteral("spins"), spins}};
}

namespace {

Button titled(QString action, QString title, QString symbol, QString role = QStringLiteral("secondary"))
{
    Button button;
    button.action = std::move(action);
    button.title = title;
    button.symbol = std::move(symbol);
    button.role = std::move(role);
    button.accessibleName = std::move(title);
    return button;
}

Button gap()
{
    Button button;
    button.look = Button::Look::gap;
    return button;
}

Button icon(QString action, QString symbol, double size, QString role = QStringLiteral("secondary"))
{
    Button button;
    button.action = std::move(action);
    button.look = Button::Look::icon;
    button.symbol = std::move(symbol);
    button.symbolSize = size;
    button.role = std::move(role);
    button.width = 40;
    return button;
}

Button copyButton(const FooterState &s)
{
    Button copy;
    copy.action = QStringLiteral("copy");
    copy.look = Button::Look::icon;
    copy.symbol = s.copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    copy.symbolSize = 14;
    copy.width = 40;
    copy.tooltip = copy.accessibleName = s.copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
    copy.focus = QStringLiteral("copy");
    return copy;
}

} // namespace

QList<Button> notetakerLiveFooter(const FooterState &s)
{
    if (s.isAskListening) {
        Button line;
        line.look = Button::Look::transcript;
        Button now = icon(QStringLiteral("askNotetaker"), QStringLiteral("arrow.up"), 14, QStringLiteral("primary"));
        now.name = QStringLiteral("askNow");
        now.symbolWeight = QStringLiteral("semibold");
        now.tooltip = now.accessibleName = QStringLiteral("Ask now");
        return {line, now};
    }
    if (s.notetakerRecording) {
        Button ask = icon(QStringLiteral("askNotetaker"), QStringLiteral("mic.fill"), 13);
        ask.name = QStringLiteral("askAboutMeeting");
        ask.tooltip = QStringLiteral("Ask anything about this meeting");
        ask.accessibleName = QStringLiteral("Ask about this meeting");
        Button catchUp = s.notetakerHasAnswer
                             ? titled(QStringLiteral("clearAnswer"), QStringLiteral("Transcript"),
                                      QStringLiteral("text.alignleft"))
                             : titled(QStringLiteral("catchUp"), QStringLiteral("What did I miss?"),
                                      QStringLiteral("arrow.uturn.backward"));
        catchUp.name = QStringLiteral("catchUp");
        catchUp.enabled = !s.notetakerAnswering;
        Button end = titled(QStringLiteral("endRecording"), QStringLiteral("End recording"), QStringLiteral("stop.fill"),
                            QStringLiteral("primary"));
        end.name = QStringLiteral("endRecording");
        end.hint = QStringLiteral("Stops recording and writes your meeting notes");
        return {ask, catchUp, end};
    }
    Button writing;
    writing.look = Button::Look::note;
    writing.name = QStringLiteral("writingNotes");
    writing.title = writing.accessibleName = QStringLiteral("Writing your notes\u2026");
    return {writing};
}

QList<Button> footer(const FooterState &s)
{
    QList<Button> row;
    if (s.kind == K::notetakerLive && s.hasNotetaker)
        row << notetakerLiveFooter(s);
    if (s.kind == K::notetaker)
        row << titled(QStringLiteral("close"), QStringLiteral("Not now"), QStringLiteral("xmark"));
    if (s.kind == K::dateFound && !s.hasResult) {
        Button open = titled(QStringLiteral("openMail"), QStringLiteral("Open email"), QStringLiteral("arrow.up.right"));
        open.hint = QStringLiteral("Opens it in Gmail");
        row << open;
    }
    if (s.kind == K::nudge)
        row << titled(QStringLiteral("openThread"), QStringLiteral("Open thread"), QStringLiteral("arrow.up.right"));
    if (s.kind == K::selection && s.hasResult) {
        const bool busy = s.isRerolling || s.isReplacing;
        if (s.canReplace) {
            if (s.canReroll) {
                Button again;
                again.action = QStringLiteral("reroll");
                again.look = Button::Look::icon;
                again.symbol = QStringLiteral("arrow.clockwise");
                again.symbolSize = 14;
                again.width = 40;
                again.tooltip = QStringLiteral("Write another version");
                again.accessibleName = s.isRerolling ? QStringLiteral("Rewriting") : QStringLiteral("Write another version");
                again.enabled = !busy;
                again.spins = s.isRerolling;
                row << again;
            }
            row << copyButton(s) << gap();
            Button replace = titled(QStringLiteral("replace"),
                                    s.isReplacing ? QStringLiteral("Replacing\u2026") : QStringLiteral("Replace text"),
                                    QStringLiteral("arrow.left.arrow.right"), QStringLiteral("primary"));
            replace.width = 190;
            replace.hint = QStringLiteral("Puts this text in place of your selection");
            replace.enabled = !busy;
            row << replace;
        } else if (s.isAskListening) {
            Button line;
            line.look = Button::Look::transcript;
            Button now;
            now.action = QStringLiteral("ask");
            now.look = Button::Look::icon;
            now.symbol = QStringLiteral("arrow.up");
            now.symbolSize = 14;
            now.symbolWeight = QStringLiteral("semibold");
            now.role = QStringLiteral("primary");
            now.width = 40;
            now.tooltip = now.accessibleName = QStringLiteral("Ask now");
            row << line << now;
        } else {
            row << copyButton(s) << gap();
            if (s.canReroll && s.rerollLabel) {
                Button again = titled(QStringLiteral("reroll"),
                                      s.isRerolling ? QStringLiteral("Rewriting\u2026") : *s.rerollLabel,
                                      QStringLiteral("arrow.clockwise"));
                again.hint = QStringLiteral("Writes another version in the same style");
                again.enabled = !busy;
                row << again;
            }
            if (s.canAsk) {
                Button ask = titled(QStringLiteral("ask"), QStringLiteral("Ask"), QStringLiteral("mic.fill"),
                                    QStringLiteral("primary"));
                ask.width = 190;
                ask.tooltip = QStringLiteral("Ask anything about this, with the summary in context");
                row << ask;
            }
        }
    }
    if (s.kind == K::email) {
        if (s.hasResult && (s.mails > 0 || s.preview)) {
            Button open = titled(QStringLiteral("openMail"),
                                 s.mails > 1 ? QStringLiteral("Open email\u2026") : QStringLiteral("Open email"),
                                 QStringLiteral("arrow.up.right"));
            open.hint = QStringLiteral("Opens it in Gmail");
            open.picksMail = s.mails > 1;
            row << open;
        }
        Button reply = titled(QStringLiteral("suggestReply"), QStringLiteral("Suggested reply"), QString());
        reply.gmail = true;
        reply.focus = QStringLiteral("reply");
        reply.picksMail = s.mails > 1;
        if (s.mails > 1)
            reply.hint = QStringLiteral("Choose which email to reply to");
        row << reply;
    }
    if (s.kind == K::feedback)
        row << titled(QStringLiteral("close"), QStringLiteral("Maybe later"), QStringLiteral("clock"));
    if (s.kind == K::meeting && !s.hasResult && s.firstJoinURL && JoinLink::allowed(*s.firstJoinURL)) {
        Button primary = titled(QStringLiteral("primary"), s.action, actionSymbol(K::meeting));
        primary.focus = QStringLiteral("primary");
        row << primary
            << titled(QStringLiteral("join"), QStringLiteral("Join"), QStringLiteral("video"), QStringLiteral("primary"));
    } else if (!s.hasResult && s.kind != K::notetakerLive) {
        Button primary =
            titled(QStringLiteral("primary"), s.primaryTitle, actionSymbol(s.kind), QStringLiteral("primary"));
        primary.gmail = s.kind == K::wrapup || s.kind == K::nudge;
        primary.focus = QStringLiteral("primary");
        row << primary;
    }
    return row;
}

} // namespace Tessaline::ProactiveCardLayout
