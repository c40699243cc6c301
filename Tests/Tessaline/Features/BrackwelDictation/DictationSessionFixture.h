#pragma once

#include "ManualClock.h"
#include "RecordingAnalyticsSink.h"
#include "SpeechRig.h"

#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelDictationViewModel.h"

#include <QJsonObject>
#include <QTest>

#include <deque>

namespace Tessaline::Testing {

// The local clean-up, answered by the test: every request waits until the
// test settles it.
struct ScriptedCleaner
{
    struct Request
    {
        QString text;
        std::shared_ptr<Outcome<BrackwelDictationViewModel::CleanResult>> answer =
            std::make_shared<Outcome<BrackwelDictationViewModel::CleanResult>>();
    };
    std::deque<Request> requests;
    QStringList asked;

    QCoro::Task<BrackwelDictationViewModel::CleanResult> clean(QString text)
    {
        Request request{text};
        requests.push_back(request);
        asked << text;
        auto answer = request.answer;
        co_return co_await answer->wait();
    }
    void answer(const QString &text)
    {
        Request request = requests.front();
        requests.pop_front();
        request.answer->settle(text);
    }
    void failNext()
    {
        Request request = requests.front();
        requests.pop_front();
        request.answer->settle(std::unexpected(LocalSpeechError::unavailable(QStringLiteral("Local cleanup couldn't finish."))));
    }
};

struct DictationSession
{
    ManualClock clock;
    SpeechRig rig{clock};
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    std::shared_ptr<RecordingAnalyticsSink::Log> log;
    std::unique_ptr<ProductAnalytics> analytics;
    ScriptedCleaner cleaner;
    std::unique_ptr<BrackwelDictationViewModel> dictation;
    int shows = 0;
    int hides = 0;
    int listeningEnded = 0;

    explicit DictationSession(Platform::Pasteboard *pasteboard = nullptr)
    {
        auto sink = std::make_unique<RecordingAnalyticsSink>();
        log = sink->log;
        analytics = std::make_unique<ProductAnalytics>(defaults, clock, ProductAnalytics::Services{}, std::move(sink));
        dictation = std::make_unique<BrackwelDictationViewModel>(BrackwelDictationViewModel::Services{
            .clock = clock,
            .engines = rig.engines(),
            .defaults = defaults,
            .clean = [this](QString text) { return cleaner.clean(std::move(text)); },
            .analytics = analytics.get(),
            .pasteboard = pasteboard,
        });
        dictation->onRequestShow = [this] { ++shows; };
        dictation->onRequestHide = [this] { ++hides; };
        dictation->onListeningEnded = [this] { ++listeningEnded; };
        (void)QTest::qWaitFor([this] { return rig.streamingRuntime().isLoaded(); }, 5000);
    }

    // A press; the session listens.
    [[nodiscard]] bool press()
    {
        dictation->start(std::nullopt);
        return QTest::qWaitFor([this] { return dictation->speech()->inputPhase() == SpeechInputPhase::listening; },
                               5000);
    }
    // The user says `words` (one chunk each) and the running transcript
    // shows them.
    [[nodiscard]] bool say(const QStringList &words)
    {
        {
            const std::lock_guard lock(rig.streaming->lock);
            rig.streaming->words = words;
            rig.streaming->finishText = words.join(QLatin1Char(' '));
        }
        {
            const std::lock_guard lock(rig.accurate->lock);
            rig.accurate->text = words.join(QLatin1Char(' '));
        }
        for (qsizetype i = 0; i < words.size(); ++i)
            rig.lastMicrophone()->speak(ScriptedMicrophone::tone(0.1));
        return QTest::qWaitFor(
            [this, words] { return dictation->speech()->partialTranscript() == words.join(QLatin1Char(' ')); }, 5000);
    }
    [[nodiscard]] bool waitForCleanRequests(std::size_t count)
    {
        return QTest::qWaitFor([this, count] { return cleaner.requests.size() == count; }, 5000);
    }
    [[nodiscard]] QList<QJsonObject> events(const QString &name) const
    {
        QList<QJsonObject> found;
        for (const RecordingAnalyticsSink::Call &call : log->tracked())
            if (call.text == name)
                found << call.properties;
        return found;
    }
};

} // namespace Tessaline::Testing
