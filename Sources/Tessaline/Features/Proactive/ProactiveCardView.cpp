#include "Tessaline/Features/Proactive/ProactiveCardView.h"

#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Features/Proactive/ProactiveCardLayout.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QLocale>

#include <algorithm>

namespace Tessaline {

namespace L = ProactiveCardLayout;

ProactiveCardView::ProactiveCardView(QObject *parent) : QObject(parent) {}

void ProactiveCardView::setCoordinator(ProactiveCoordinator *coordinator)
{
    if (m_coordinator == coordinator)
        return;
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_coordinator = coordinator;
    if (coordinator) {
        m_connections << connect(coordinator, &ProactiveCoordinator::currentChanged, this, &ProactiveCardView::refresh)
                      << connect(coordinator, &ProactiveCoordinator::cardStateChanged, this, &ProactiveCardView::refresh)
                      << connect(coordinator, &ProactiveCoordinator::notetakerChanged, this, &ProactiveCardView::changed)
                      << connect(coordinator, &ProactiveCoordinator::contentHeightChanged, this,
                                 &ProactiveCardView::changed)
                      << connect(coordinator, &ProactiveCoordinator::countdownChanged, this,
                                 &ProactiveCardView::countdownChanged)
                      << connect(coordinator->askVoice(), &ProactiveAskVoice::changed, this, &ProactiveCardView::changed)
                      << connect(coordinator->replyVoice(), &ProactiveReplyVoice::changed, this,
                                 &ProactiveCardView::changed);
    }
    refresh();
}

void ProactiveCardView::refresh()
{
    // A new card, or a new result, takes the copy's check mark away.
    const QString id = cardID();
    const QString result = m_coordinator ? m_coordinator->resultText() : QString();
    if (id != m_lastID || result != m_lastResult)
        m_copied = false;
    m_lastID = id;
    m_lastResult = result;
    Q_EMIT changed();
    Q_EMIT countdownChanged();
}

namespace {

const ProactiveCandidate *cardOf(const ProactiveCoordinator *coordinator)
{
    return coordinator && coordinator->current() ? &*coordinator->current() : nullptr;
}

} // namespace

bool ProactiveCardView::hasCard() const
{
    return cardOf(m_coordinator) != nullptr;
}

QString ProactiveCardView::cardID() const
{
    const auto *card = cardOf(m_coordinator);
    return card ? card->id : QString();
}

QString ProactiveCardView::kind() const
{
    const auto *card = cardOf(m_coordinator);
    return card ? ProactiveKinds::rawValue(card->kind) : QString();
}

QString ProactiveCardView::phase() const
{
    const auto *card = cardOf(m_coordinator);
    if (!card)
        return {};
    if (card->kind == ProactiveKind::weekAhead)
        return QStringLiteral("weekAhead");
    if (m_coordinator->isLoading())
        return QStringLiteral("loading");
    if (m_coordinator->replyDraft())
        return QStringLiteral("draft");
    return QStringLiteral("card");
}

double ProactiveCardView::loadingHeight() const
{
    return m_coordinator && m_coordinator->isDraftingReply() ? 144 : 86;
}

QString ProactiveCardView::loadingLabel() const
{
    const auto *card = cardOf(m_coordinator);
    return L::loadingLabel(card ? std::optional(card->kind) : std::nullopt,
                           m_coordinator && m_coordinator->isDraftingReply());
}

bool ProactiveCardView::showsHeader() const
{
    const auto *card = cardOf(m_coordinator);
    return card && card->kind != ProactiveKind::selection;
}

bool ProactiveCardView::showsSource() const
{
    const auto *card = cardOf(m_coordinator);
    return card && card->source != QLatin1String("Tessaline");
}

QString ProactiveCardView::badge() const
{
    const auto *card = cardOf(m_coordinator);
    if (!card)
        return {};
    const bool apple = m_coordinator->defaults() && AppleCalendarPreference::isOn(*m_coordinator->defaults())
                       && m_coordinator->calendarAccessGranted();
    switch (L::badge(card->kind, card->source, apple)) {
    case L::Badge::gmail: return QStringLiteral("gmail");
    case L::Badge::googleCalendar: return QStringLiteral("googleCalendar");
    case L::Badge::appleCalendar:
        // The desktop's calendar application's icon, where it has one;
        // else the kind's symbol on the translucent badge, not a blank
        // white tile.
        if (WidgetIcon::app(WidgetIcon::Mark::appleCalendar).hasAppIcon())
            return QStringLiteral("appleCalendar");
        break;
    case L::Badge::symbol: break;
    }
    return QStringLiteral("symbol");
}

QString ProactiveCardView::headerSymbol() const
{
    const auto *card = cardOf(m_coordinator);
    return card ? L::headerSymbol(card->kind) : QString();
}

QString ProactiveCardView::sourceLabel() const
{
    const auto *card = cardOf(m_coordinator);
    return card ? L::sourceLabel(card->kind, card->source) : QString();
}

QString ProactiveCardView::source() const
{
    const auto *card = cardOf(m_coordinator);
    return card ? card->source : QString();
}

QString ProactiveCardView::timeLabel() const
{
    const auto *card = cardOf(m_coordinator);
    return card ? L::timeLabel(card->kind, card->preview) : QString();
}

QString ProactiveCardView::content() const
{
    const auto *card = cardOf(m_coordinator);
    if (!card)
        return {};
    if (card->kind == ProactiveKind::notetakerLive && m_coordinator->notetaker())
        return QStringLiteral("notetakerLive");
    return m_coordinator->result() ? QStringLiteral("result") : QStringLiteral("prompt");
}

QString ProactiveCardView::resultLayout() const
{
    const auto *card = cardOf(m_coordinator);
    if (!card)
        return {};
    if (!m_coordinator->agenda().isEmpty())
        return QStringLiteral("agenda");
    if (card->kind == ProactiveKind::meeting && !card->events.isEmpty())
        return QStringLiteral("meeting");
    return QStringLiteral("summary");
}

bool ProactiveCardView::isRecap() const
{
    const auto *card = cardOf(m_coordinator);
    return card && card->recap;
}

QString ProactiveCardView::recapWords() const
{
    const auto *card = cardOf(m_coordinator);
    if (!card || !card->recap)
        return {};
    QLocale locale;
    locale.setNumberOptions(QLocale::DefaultNumberOptions);
    return locale.toString(card->recap->words);
}

QString ProactiveCardView::recapMinutes() const
{
    const auto *card = cardOf(m_coordinator);
    return card && card->recap ? QStringLiteral("\u2248") + QString::number(card->recap->minutes) : QString();
}

QString ProactiveCardView::note() const
{
    const auto *card = cardOf(m_coordinator);
    return card && card->note ? *card->note : QString();
}

QString ProactiveCardView::meetingTitle() const
{
    const auto *card = cardOf(m_coordinator);
    return card && !card->events.isEmpty() ? card->events.first().title : QString();
}

QString ProactiveCardView::meetingAttendees() const
{
    const auto *card = cardOf(m_coordinator);
    if (!card || card->events.isEmpty() || card->events.first().attendees.isEmpty())
        return {};
    return QStringLiteral("With ") + QLocale().createSeparatedList(card->events.first().attendees);
}

QVariantList ProactiveCardView::agenda() const
{
    QVariantList rows;
    if (!m_coordinator)
        return rows;
    for (const ProactiveAgendaRow &row : m_coordinator->agenda())
        rows << QVariantMap{{QStringLiteral("rowID"), row.id},
                            {QStringLiteral("time"), row.time},
                            {QStringLiteral("title"), row.title},
                            {QStringLiteral("overlap"), row.overlap}};
    return rows;
}

double ProactiveCardView::agendaHeight() const
{
    return m_coordinator ? double(std::min<qsizetype>(m_coordinator->agenda().size(), 6)) * 42 : 0;
}

QString ProactiveCardView::summaryFontFamily() const
{
    const QString design = m_coordinator && m_coordinator->defaults()
                               ? m_coordinator->defaults()->stringValue(QStringLiteral("Tessaline.responseFont")).value_or(QString())
                               : QString();
    switch (ProactiveCardText::summaryFont(0, design).design) {
    case CardFont::Design::rounded: return Fonts::roundedFamily();
    case CardFont::Design::mono: return Fonts::monoFamily();
    case CardFont::Design::standard: break;
    }
    return Fonts::defaultFamily();
}

double ProactiveCardView::summaryFontSize() const
{
    const double size = m_coordinator && m_coordinator->defaults()
                            ? m_coordinator->defaults()->doubleValue(QStringLiteral("Tessaline.responseFontSize"))
                            : 0;
    return ProactiveCardText::summaryFont(size, {}).size;
}

bool ProactiveCardView::showsFooter() const
{
    const auto *card = cardOf(m_coordinator);
    return card && L::showsFooter(card->kind, m_coordinator->result().has_value(), !m_coordinator->agenda().isEmpty());
}

QVariantList ProactiveCardView::footerButtons() const
{
    QVariantList buttons;
    const auto *card = cardOf(m_coordinator);
    if (!card)
        return buttons;
    const ProactiveCoordinator &c = *m_coordinator;
    L::FooterState s;
    s.kind = card->kind;
    s.mails = card->mails.size();
    s.preview = card->preview;
    s.hasEvents = !card->events.isEmpty();
    if (!card->events.isEmpty())
        s.firstJoinURL = card->events.first().joinURL;
    s.hasResult = c.result().has_value();
    if (const Notetaker *notetaker = c.notetaker()) {
        s.hasNotetaker = true;
        s.notetakerRecording = notetaker->phase() == Notetaker::Phase::recording;
        s.notetakerAnswering = notetaker->isAnswering();
        s.notetakerHasAnswer = notetaker->hasAnswer();
    }
    s.action = card->action();
    s.primaryTitle = c.primaryTitle();
    s.isAskListening = c.isAskListening();
    s.isRerolling = c.isRerolling();
    s.isReplacing = c.isReplacing();
    s.rerollLabel = c.rerollLabel;
    s.canReplace = c.canReplaceResult();
    s.canReroll = c.canRerollResult();
    s.canAsk = c.canAskAboutResult();
    s.copied = m_copied;
    for (const L::Button &button : L::footer(s))
        buttons << button.toVariant();
    return buttons;
}

QStringList ProactiveCardView::mailTitles() const
{
    QStringList titles;
    if (const auto *card = cardOf(m_coordinator))
        for (const ProactiveMail &mail : card->mails)
            titles << L::mailTitle(mail);
    return titles;
}

bool ProactiveCardView::countsDown() const
{
    const auto *card = cardOf(m_coordinator);
    return card
           && L::countsDown(card->kind, m_coordinator->result().has_value(), m_coordinator->replyDraft().has_value(),
                            m_coordinator->isLoading());
}

QString ProactiveCardView::closeLabel() const
{
    const auto *card = cardOf(m_coordinator);
    return card && card->kind == ProactiveKind::selection ? QStringLiteral("Dismiss summary")
                                                          : QStringLiteral("Dismiss proactive prompt");
}

QString ProactiveCardView::closeValue() const
{
    return countsDown() ? L::closeValue(m_coordinator->remaining()) : QString();
}

QString ProactiveCardView::backLabel() const
{
    return m_coordinator && m_coordinator->result() ? QStringLiteral("Back to summary") : QStringLiteral("Back");
}

void ProactiveCardView::press(const QString &action, int mailIndex)
{
    if (!m_coordinator || !m_coordinator->current())
        return;
    ProactiveCoordinator &c = *m_coordinator;
    const ProactiveCandidate card = *c.current();
    std::optional<ProactiveMail> mail;
    if (mailIndex >= 0 && mailIndex < card.mails.size())
        mail = card.mails.at(mailIndex);
    if (action == QLatin1String("primary"))
        c.performAction();
    else if (action == QLatin1String("join"))
        c.joinMeeting();
    else if (action == QLatin1String("close"))
        c.closePresentation();
    else if (action == QLatin1String("openMail"))
        c.openMail(mail);
    else if (action == QLatin1String("openThread"))
        c.openAwaitingThread();
    else if (action == QLatin1String("suggestReply"))
        c.suggestReply(mail);
    else if (action == QLatin1String("reroll"))
        c.rerollResult();
    else if (action == QLatin1String("replace"))
        c.replaceResult();
    else if (action == QLatin1String("ask"))
        c.askAboutResult();
    else if (action == QLatin1String("askNotetaker"))
        c.askNotetaker();
    else if (action == QLatin1String("catchUp") || action == QLatin1String("clearAnswer")) {
        if (Notetaker *notetaker = c.notetaker())
            action == QLatin1String("catchUp") ? notetaker->whatDidIMiss() : notetaker->clearAnswer();
    } else if (action == QLatin1String("endRecording"))
        c.endRecording();
    else if (action == QLatin1String("copy")) {
        if (c.pasteboard)
            c.copyResult(*c.pasteboard);
        if (m_coordinator && !m_copied) {
            m_copied = true;
            Q_EMIT changed();
        }
    } else if (action == QLatin1String("back"))
        c.showSummary();
}

void ProactiveCardView::escape()
{
    if (!m_coordinator || !m_coordinator->current())
        return;
    ProactiveReplyVoice &reply = *m_coordinator->replyVoice();
    if (reply.isListening() || reply.isWorking())
        reply.cancel();
    else if (m_coordinator->isAskListening())
        m_coordinator->askVoice()->cancel();
    else
        m_coordinator->closePresentation();
}

void ProactiveCardView::setFocused(bool focused)
{
    if (m_coordinator)
        m_coordinator->setFocused(focused);
}

void ProactiveCardView::setHovered(bool hovered)
{
    if (m_coordinator)
        m_coordinator->setHovered(hovered);
}

ProactiveReplyDraftHost::ProactiveReplyDraftHost(QQuickItem *parent) : QQuickItem(parent) {}

void ProactiveReplyDraftHost::setCoordinator(ProactiveCoordinator *coordinator)
{
    if (m_coordinator == coordinator)
        return;
    disconnect(m_draftChanges);
    m_coordinator = coordinator;
    if (coordinator)
        m_draftChanges = connect(coordinator, &ProactiveCoordinator::cardStateChanged, this, [this] {
            const bool hasDraft = m_coordinator && m_coordinator->replyDraft();
            if (hasDraft != m_hadDraft || (hasDraft && !m_editor))
                rebuild();
        });
    rebuild();
    Q_EMIT coordinatorChanged();
}

void ProactiveReplyDraftHost::rebuild()
{
    if (m_editor)
        m_editor->deleteLater();
    m_editor = nullptr;
    m_hadDraft = m_coordinator && m_coordinator->replyDraft();
    if (!m_hadDraft)
        return;
    EmailComposePayload payload = *m_coordinator->replyDraft();
    ProactiveReplyVoice *voice = m_coordinator->replyVoice();
    const QPointer<ProactiveReplyVoice> v(voice);
    EmailReplyVoice bridge;
    bridge.body = [v] { return v ? v->body() : QString(); };
    bridge.setBody = [v](const QString &body) {
        if (v)
            v->setBody(body);
    };
    bridge.transcript = [v] { return v ? v->transcript() : QString(); };
    bridge.isListening = [v] { return v && v->isListening(); };
    bridge.isWorking = [v] { return v && v->isWorking(); };
    bridge.error = [v] { return v ? v->error() : std::nullopt; };
    bridge.setEditable = [v](bool editable) {
        if (v)
            v->isEditable = editable;
    };
    bridge.start = [v](bool hold) {
        if (v)
            v->start(hold);
    };
    bridge.stop = [v] {
        if (v)
            v->stop();
    };
    bridge.cancel = [v] {
        if (v)
            v->cancel();
    };
    bridge.observe = [v](QObject *context, std::function<void()> changed) {
        if (v)
            QObject::connect(v, &ProactiveReplyVoice::changed, context, std::move(changed));
    };
    payload.replyVoice = std::move(bridge);
    m_editor = payload.makeContent(this);
    if (m_editor) {
        m_editor->setWidth(width());
        setImplicitHeight(m_editor->implicitHeight());
        connect(m_editor, &QQuickItem::implicitHeightChanged, this, [this] {
            if (m_editor)
                setImplicitHeight(m_editor->implicitHeight());
        });
    }
}

void ProactiveReplyDraftHost::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_editor)
        m_editor->setWidth(newGeometry.width());
}

} // namespace Tessaline
