// The shown card: its state as the card view reads it, showing and clearing
// it, and the words and heights it opens to.
#include "Tessaline/Features/Proactive/ProactivePresentation.h"

#include <utility>

namespace Tessaline {

namespace {

// Takes `value` into `field`; true when that changed it.
template <typename Field, typename Value> bool assign(Field &field, Value &&value)
{
    if (field == value)
        return false;
    field = std::forward<Value>(value);
    return true;
}

// Every field of a candidate alike (a candidate has no equality of its own).
bool sameCard(const std::optional<ProactiveCandidate> &a, const std::optional<ProactiveCandidate> &b)
{
    if (!a || !b)
        return !a && !b;
    return a->id == b->id && a->kind == b->kind && a->source == b->source && a->title == b->title
           && a->detail == b->detail && a->expires == b->expires && a->mails == b->mails && a->events == b->events
           && a->preview == b->preview && a->awaiting == b->awaiting && a->recap == b->recap
           && a->actionTitle == b->actionTitle && a->flight == b->flight && a->found == b->found
           && a->covers == b->covers && a->note == b->note;
}

} // namespace

ProactivePresentation::ProactivePresentation(ProactiveCardCountdown &countdown, Preferences *defaults,
                                             std::shared_ptr<CardTextMeasure> measure, Hooks hooks, QObject *parent)
    : QObject(parent), m_countdown(countdown), m_defaults(defaults),
      m_measure(measure ? std::move(measure) : CardTextMeasure::fontMetrics()), m_hooks(std::move(hooks))
{
}

// MARK: Showing and clearing

void ProactivePresentation::show(const ProactiveCandidate &card, const std::optional<QString> &result,
                                 double remaining, Work work)
{
    setCurrent(card);
    setResult(result);
    setAgenda({});
    if (work == Work::cleared) {
        setReplyDraft(std::nullopt);
        setActionError(std::nullopt);
        setDraftingReply(false);
        setLoading(false);
    }
    m_counted.reset();
    setHovered(false);
    setFocused(false);
    m_countdown.setValues(1, remaining);
}

void ProactivePresentation::present(const ProactiveCandidate &card, double duration)
{
    show(card, std::nullopt, duration, Work::cleared);
    open();
    chime();
    m_countdown.start(card, duration);
}

void ProactivePresentation::presentResult(const ProactiveCandidate &card, const QString &result)
{
    // A result stays until the user is done with it: its bar stands full
    // and nothing counts down.
    show(card, result, 0, Work::kept);
    open();
}

void ProactivePresentation::open() const
{
    if (m_hooks.open)
        m_hooks.open();
}

void ProactivePresentation::chime() const
{
    if (m_hooks.chime)
        m_hooks.chime();
}

void ProactivePresentation::clear()
{
    setCurrent(std::nullopt);
    setResult(std::nullopt);
    setAgenda({});
    setReplyDraft(std::nullopt);
    setActionError(std::nullopt);
    setDraftingReply(false);
    setLoading(false);
    setAskListening(false);
}

bool ProactivePresentation::countOnce(const QString &id)
{
    return assign(m_counted, id);
}

bool ProactivePresentation::showsRequestedResult() const
{
    return m_current && (m_current->kind == ProactiveKind::selection || m_current->kind == ProactiveKind::weekAhead);
}

bool ProactivePresentation::countdownOwnsDismissal() const
{
    if (!m_current || m_current->kind == ProactiveKind::notetakerLive)
        return false;
    if (m_result || m_replyDraft)
        return false;
    return !m_isLoading;
}

// MARK: State

void ProactivePresentation::setCurrent(const std::optional<ProactiveCandidate> &card)
{
    if (sameCard(m_current, card))
        return;
    m_current = card;
    Q_EMIT currentChanged();
}

void ProactivePresentation::setResult(const std::optional<QString> &result)
{
    if (assign(m_result, result))
        Q_EMIT stateChanged();
}

void ProactivePresentation::setAgenda(const QList<ProactiveAgendaRow> &rows)
{
    if (assign(m_agenda, rows))
        Q_EMIT stateChanged();
}

void ProactivePresentation::setReplyDraft(const std::optional<EmailComposePayload> &draft)
{
    if (assign(m_replyDraft, draft))
        Q_EMIT stateChanged();
}

void ProactivePresentation::setDraftingReply(bool drafting)
{
    if (assign(m_isDraftingReply, drafting))
        Q_EMIT stateChanged();
}

void ProactivePresentation::setLoading(bool loading)
{
    if (assign(m_isLoading, loading))
        Q_EMIT stateChanged();
}

void ProactivePresentation::setAskListening(bool listening)
{
    if (assign(m_isAskListening, listening))
        Q_EMIT stateChanged();
}

void ProactivePresentation::setActionError(const std::optional<QString> &error)
{
    if (assign(m_actionError, error))
        Q_EMIT stateChanged();
}

void ProactivePresentation::setHovered(bool hovered)
{
    if (assign(m_hovered, hovered))
        Q_EMIT hoveredChanged();
}

void ProactivePresentation::setFocused(bool focused)
{
    if (assign(m_focused, focused))
        Q_EMIT focusedChanged();
}

// MARK: Words and heights

ProactiveCardText::State ProactivePresentation::textState() const
{
    ProactiveCardText::State state;
    state.card = m_current ? &*m_current : nullptr;
    state.result = &m_result;
    state.agendaRows = m_agenda.size();
    state.hasReplyDraft = m_replyDraft.has_value();
    state.isLoading = m_isLoading;
    state.isDraftingReply = m_isDraftingReply;
    state.hasActionError = m_actionError.has_value();
    if (m_defaults) {
        state.responseFontSize = m_defaults->doubleValue(QStringLiteral("Tessaline.responseFontSize"));
        state.responseFont = m_defaults->stringValue(QStringLiteral("Tessaline.responseFont")).value_or(QString());
    }
    if (m_hooks.describe)
        m_hooks.describe(state);
    return state;
}

QString ProactivePresentation::promptTitle() const
{
    return ProactiveCardText::promptTitle(textState());
}

QString ProactivePresentation::promptDetail() const
{
    return ProactiveCardText::promptDetail(textState());
}

QString ProactivePresentation::primaryTitle() const
{
    return ProactiveCardText::primaryTitle(textState());
}

double ProactivePresentation::summaryHeight() const
{
    return ProactiveCardText::summaryHeight(textState(), *m_measure);
}

double ProactivePresentation::notetakerLiveBody() const
{
    return ProactiveCardText::notetakerLiveBody(textState(), *m_measure);
}

double ProactivePresentation::contentHeight() const
{
    return ProactiveCardText::contentHeight(textState(), *m_measure);
}

} // namespace Tessaline
