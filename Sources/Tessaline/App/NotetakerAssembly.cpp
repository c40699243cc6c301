// The meeting notetaker: the notes store, the notetaker (both made on first
// use) and its wiring into the cards and the conversation.

#include "Tessaline/App/Assemblies.h"

#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/App/DelegateSupport.h"
#include "Tessaline/Features/Notetaker/MeetingScan.h"
#include "Tessaline/Features/Notetaker/Notetaker.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesLink.h"
#include "Tessaline/Features/Notetaker/Store/MeetingNotesStore.h"
#include "Tessaline/Features/Proactive/ProactiveCoordinator.h"
#include <QCoreApplication>
#include <QPointer>
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Speech/TdtRuntime.h"

namespace Tessaline {

using namespace DelegateSupport;

MeetingNotesStore &AppDelegate::meetingNotes()
{
    if (!m_meetingNotes)
        m_meetingNotes = std::make_unique<MeetingNotesStore>();
    return *m_meetingNotes;
}

Notetaker &AppDelegate::notetaker()
{
    if (!m_notetaker) {
        const QPointer<AppDelegate> self(this);
        Notetaker::Services services;
        services.store = &meetingNotes();
        services.defaults = &defaults();
        services.compose = MeetingNotesWriter::compose(m_auth.get());
        services.transcribe = Notetaker::transcriber(accurateRecognizer());
        services.prepareTranscriber = [self] {
            if (self)
                prepareAccurateRecognizer(self);
        };
        services.makeRecorder = [self, capture = m_services.audioCapture]() -> std::unique_ptr<MeetingRecorder> {
            return std::make_unique<MeetingRecorder>(MeetingRecorder::Services{
                capture.get(), [self] {
                    return self && self->privacyAccess().status(Platform::PrivacyAccess::Kind::microphone)
                                       == Platform::PrivacyAccess::Status::granted;
                }});
        };
        if (const std::shared_ptr<Platform::AudioActivity> activity = m_services.audioActivity) {
            services.scan = MeetingScan::scan(activity, m_services.windows.get(), QCoreApplication::applicationPid());
            services.watchAudio = [activity](std::function<void()> changed) { activity->watch(std::move(changed)); };
        }
        m_notetaker = std::make_unique<Notetaker>(clock(), std::move(services));
    }
    return *m_notetaker;
}

void NotetakerAssembly::connect(AppDelegate &delegate)
{
    const QPointer<AppDelegate> self(&delegate);
    // The notetaker exists from here on; its meeting wiring plugs in here.
    Notetaker &meetings = delegate.notetaker();
    // The meeting tools are offered while a meeting note is stored.
    delegate.m_conversation->hasMeetingNotes = [self] { return self && !self->meetingNotes().notes().isEmpty(); };
    // A meeting-note link opens its note on the settings window's notes page.
    MeetingNotesLink::open() = [self](const QUuid &note) {
        if (self)
            self->openSettings(QStringLiteral("notes"), MeetingNote::idText(note));
    };
    ProactiveCoordinator &cards = delegate.proactive();
    cards.setNotetaker(&meetings);
    cards.takeNotes = [self](const MeetingApp &app, const std::optional<QString> &title) {
        if (self)
            [[maybe_unused]] auto taking = self->takeNotes(app, title);
    };
    cards.openNotes = [self](const std::optional<QUuid> &note) {
        if (self)
            self->openSettings(QStringLiteral("notes"),
                               note ? std::optional<QString>(MeetingNote::idText(*note)) : std::nullopt);
    };
    meetings.onMeetingDetected = [self](const MeetingApp &app) {
        if (!self)
            return;
        ProactiveCoordinator &engine = self->proactive();
        if (engine.isAvailable && engine.isAvailable())
            engine.presentMeetingDetected(app, engine.currentEventTitle(self->clock().wallNow()));
    };
    meetings.onMeetingEnded = [self](const MeetingApp &) {
        if (self)
            self->proactive().meetingEnded();
    };
    meetings.onNotesFinished = [self](const MeetingNote &note) {
        if (self)
            self->proactive().presentNotesReady(note);
    };
    meetings.updateDetection();
}

QCoro::Task<void> AppDelegate::takeNotes(MeetingApp app, std::optional<QString> title)
{
    const QPointer<AppDelegate> self(this);
    co_await notetaker().start(std::move(app), std::move(title));
    if (self && self->notetaker().phase() == Notetaker::Phase::recording)
        self->proactive().presentNotetakerLive(true);
}

} // namespace Tessaline
