// The meeting notetaker's cards: the take-notes offer of a detected call,
// the live card of a recording and the outcome of its notes.
#include "Tessaline/Features/Proactive/ProactiveNotetakerCards.h"

#include "Tessaline/Core/Logging.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNote.h"
#include "Tessaline/Features/Proactive/ProactiveEngineSupport.h"

#include <cmath>
#include <limits>

TESSALINE_LOGGING_CATEGORY(lcNotetakerCards, "Proactive")

namespace Tessaline {

using namespace ProactiveEngine;

namespace {

// The first sentence of a summary, with its full stop; empty without one.
QString firstSentence(const QString &summary)
{
    const QStringList parts = summary.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    return parts.first() + QLatin1Char('.');
}

} // namespace

ProactiveNotetakerCards::ProactiveNotetakerCards(Clock *clock, ProactivePresentation &presentation,
                                                 ProactiveAskVoice *askVoice, Hooks hooks, QObject *parent)
    : QObject(parent), m_clock(clock), m_presentation(presentation), m_askVoice(askVoice), m_hooks(std::move(hooks))
{
}

ProactiveNotetakerCards::~ProactiveNotetakerCards()
{
    cancelTask(m_liveHideTask);
}

QDateTime ProactiveNotetakerCards::wallNow() const
{
    return m_clock ? m_clock->wallNow() : QDateTime::currentDateTimeUtc();
}

void ProactiveNotetakerCards::dismissed(const ProactiveCandidate &card)
{
    cancelTask(m_liveHideTask);
    if (card.kind == ProactiveKind::notetakerLive && m_notetaker)
        m_notetaker->clearAnswer();
}

void ProactiveNotetakerCards::setNotetaker(Notetaker *notetaker)
{
    for (const QMetaObject::Connection &connection : std::as_const(m_observation))
        disconnect(connection);
    m_observation.clear();
    m_notetaker = notetaker;
    if (notetaker) {
        // The live card redraws, and measures again, with the notetaker's
        // transcript and answer.
        const auto changed = [this] {
            if (current() && current()->kind == ProactiveKind::notetakerLive)
                Q_EMIT liveChanged();
        };
        m_observation << connect(notetaker, &Notetaker::phaseChanged, this, changed)
                      << connect(notetaker, &Notetaker::noteChanged, this, changed)
                      << connect(notetaker, &Notetaker::answerChanged, this, changed)
                      << connect(notetaker, &Notetaker::answeringChanged, this, changed)
                      << connect(notetaker, &Notetaker::capturesSystemAudioChanged, this, changed);
    }
    Q_EMIT notetakerChanged();
}

QString ProactiveNotetakerCards::notetakerTitle(const std::optional<QString> &title)
{
    const QString trimmed = title.value_or(QString()).trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("Take notes for this meeting?");
    return QStringLiteral("Take notes for \u201C") + trimmed + QStringLiteral("\u201D?");
}

std::optional<QString> ProactiveNotetakerCards::currentEventTitle(const QDateTime &at) const
{
    const ProactiveEvent *nearest = nullptr;
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (const ProactiveEvent &event : m_hooks.events()) {
        if (event.allDay || event.start.addSecs(-600) > at || event.end < at)
            continue;
        const qint64 distance = std::abs(event.start.msecsTo(at));
        if (distance < nearestDistance) {
            nearest = &event;
            nearestDistance = distance;
        }
    }
    if (!nearest)
        return std::nullopt;
    return nearest->title;
}

void ProactiveNotetakerCards::presentMeetingDetected(const MeetingApp &app, const std::optional<QString> &title)
{
    if (current()) {
        // A card the user works with stays.
        if (m_presentation.result() || m_presentation.replyDraft() || m_presentation.isLoading()
            || current()->kind == ProactiveKind::selection || current()->kind == ProactiveKind::notetakerLive)
            return;
        m_hooks.dismiss(false);
    }
    m_detectedMeeting = app;
    m_detectedTitle = title;
    ProactiveCandidate card;
    card.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    card.kind = ProactiveKind::notetaker;
    card.source = app.service.value_or(app.name);
    card.title = notetakerTitle(title);
    card.detail = takeNotesDetail;
    card.expires = wallNow().addSecs(120);
    m_hooks.present(card);
}

void ProactiveNotetakerCards::meetingEnded()
{
    if (current() && current()->kind == ProactiveKind::notetaker)
        m_hooks.dismiss(true);
}

void ProactiveNotetakerCards::presentNotetakerLive(bool autoHide)
{
    if (!m_notetaker || m_notetaker->phase() == Notetaker::Phase::idle)
        return;
    if (current() && current()->kind == ProactiveKind::notetakerLive) {
        m_presentation.open();
        return;
    }
    m_hooks.dismiss(false);
    ProactiveCandidate live;
    live.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    live.kind = ProactiveKind::notetakerLive;
    live.source = liveTitle;
    live.title = liveTitle;
    live.expires = distantFuture();
    qCInfo(lcNotetakerCards).noquote() << "card shown:" << ProactiveKinds::rawValue(live.kind);
    m_presentation.show(live, std::nullopt, 0, ProactivePresentation::Work::kept);
    Q_EMIT notetakerChanged();
    m_presentation.open();
    cancelTask(m_liveHideTask);
    if (autoHide && m_clock) {
        m_liveHideTask = std::make_shared<ProactiveTaskToken>();
        [[maybe_unused]] auto hiding = liveHide(QPointer(this), m_liveHideTask, live.id);
    }
}

QCoro::Task<void> ProactiveNotetakerCards::liveHide(QPointer<ProactiveNotetakerCards> self, Task task, QString id)
{
    {
        auto waiting = self->m_clock->sleep(liveHideDelay, self);
        co_await waiting;
    }
    const auto stillShown = [&self, &task, &id] {
        return self && !task->cancelled && self->m_presentation.showsCard(id);
    };
    // Someone pointing at the card, working in it or asking it a question
    // keeps it; it goes a second after they stop.
    while (stillShown()
           && (self->m_presentation.hovered() || self->m_presentation.focused() || self->m_presentation.isAskListening())) {
        auto waiting = self->m_clock->sleep(std::chrono::seconds(1), self);
        co_await waiting;
    }
    if (stillShown())
        self->m_hooks.dismiss(true);
}

void ProactiveNotetakerCards::presentNotesReady(const MeetingNote &note)
{
    if (current() && current()->kind == ProactiveKind::notetakerLive)
        m_hooks.dismiss(false);
    if (current())
        return;
    m_notesReadyID = note.id;
    const QString sentence = firstSentence(note.summary);
    ProactiveCandidate card;
    card.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    card.kind = ProactiveKind::notesReady;
    card.source = QStringLiteral("Notes");
    card.expires = wallNow().addSecs(300);
    if (note.status == MeetingNote::Status::ready) {
        card.title = note.title;
        card.detail = sentence.isEmpty() ? QStringLiteral("Summary, decisions, and next steps are saved in Notes.") : sentence;
    } else {
        card.title = QStringLiteral("Notes need another try");
        card.detail = note.error.value_or(QStringLiteral("The transcript is saved in Notes."));
    }
    m_hooks.present(card);
}

void ProactiveNotetakerCards::askNotetaker()
{
    if (m_askVoice->isListening()) {
        m_askVoice->stop();
        return;
    }
    if (!current() || current()->kind != ProactiveKind::notetakerLive || !m_notetaker
        || m_notetaker->phase() != Notetaker::Phase::recording)
        return;
    m_notetaker->clearAnswer();
    const QPointer<ProactiveNotetakerCards> self(this);
    m_askVoice->start([self](const QString &question) {
        if (self && self->m_notetaker)
            self->m_notetaker->ask(question);
    });
}

QString ProactiveNotetakerCards::notetakerPhase() const
{
    if (!m_notetaker)
        return QStringLiteral("idle");
    switch (m_notetaker->phase()) {
    case Notetaker::Phase::idle: return QStringLiteral("idle");
    case Notetaker::Phase::recording: return QStringLiteral("recording");
    case Notetaker::Phase::processing: return QStringLiteral("processing");
    }
    return QStringLiteral("idle");
}

QString ProactiveNotetakerCards::notetakerConsent() const
{
    if (m_notetaker && m_notetaker->phase() == Notetaker::Phase::processing)
        return QStringLiteral("Recording stopped. Writing your notes from the transcript.");
    if (!m_notetaker || m_notetaker->capturesSystemAudio())
        return QStringLiteral("Let everyone know you\u2019re taking notes.");
    return QStringLiteral("Let everyone know you\u2019re taking notes. Only your microphone is recorded.");
}

QVariantList ProactiveNotetakerCards::liveTranscript() const
{
    QVariantList rows;
    if (!m_notetaker || !m_notetaker->note())
        return rows;
    const QList<MeetingNote::Line> &lines = m_notetaker->note()->lines;
    for (qsizetype i = std::max<qsizetype>(0, lines.size() - 3); i < lines.size(); ++i) {
        const MeetingNote::Line &line = lines.at(i);
        rows << QVariantMap{{QStringLiteral("prefix"), line.speaker == MeetingNote::Speaker::me
                                                           ? QStringLiteral("You  ")
                                                           : QStringLiteral("Others  ")},
                            {QStringLiteral("text"), line.text}};
    }
    return rows;
}

QString ProactiveNotetakerCards::liveElapsed() const
{
    if (!m_notetaker || !m_notetaker->note())
        return {};
    const double seconds = std::max(0.0, double(m_notetaker->note()->startedAt.msecsTo(wallNow())) / 1000.0);
    return MeetingNote::timestamp(std::floor(seconds));
}

void ProactiveNotetakerCards::endRecording()
{
    // Notes that are finished at once bring their own card; only the live
    // card the button was on goes.
    const QString live = current() ? current()->id : QString();
    if (m_notetaker)
        m_notetaker->stop();
    if (current() && current()->id == live)
        m_hooks.dismiss(true);
}

} // namespace Tessaline
