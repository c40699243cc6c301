// The settings page's account actions over the recording host and the
// loopback backend: the feedback note (its draft per account, the send, the
// reply and when it is dropped), the support chat, dictation into the note,
// signing out and deleting the account.
#include "SettingsControllerWorld.h"

#include "SpeechRig.h"
#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"
#include "Tessaline/Backend/ManagedIntegrations.h"
#include "Tessaline/Features/Calendar/AppleCalendarPreference.h"
#include "Tessaline/Settings/Feedback/FeedbackSubmission.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsPolicy.h"
#include "Tessaline/Speech/SpeechService.h"

#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

Q_DECLARE_METATYPE(Tessaline::Testing::FakeResponse)
Q_DECLARE_METATYPE(Tessaline::ProductOnboardingStage)

namespace {

const QString noteID = QStringLiteral("5B1A6F3E-2C4D-4E8F-9A0B-1C2D3E4F5A6B");
const QString account = QStringLiteral("dev@example.com");
const QString feedbackResult = QStringLiteral("window.SettingsFeedback?.result");
const QString supportUpdate = QStringLiteral("window.SettingsSupport?.update");
const QString accountDeleted = QStringLiteral("window.SettingsNative?.accountDeleted");
// One Unicode scalar of two UTF-16 units.
const QString wide = QStringLiteral("\U0001F600");

QJsonObject note(const QString &title, const QString &message, const QString &id = noteID)
{
    return {{"id", id}, {"title", title}, {"message", message}};
}

QJsonObject action(const QString &name, QJsonObject payload = {})
{
    payload.insert("action", name);
    return payload;
}

// Waits for the page to hear `function` `count` times in all.
#define HEARD(w, function, count) QTRY_COMPARE_WITH_TIMEOUT(int((w).host.calls(function).size()), count, 10000)

struct Signed : World
{
    Signed()
    {
        signIn(QStringLiteral("Dev@Example.com"));
        readyAndLive();
    }
};

// The controller with a speech service of its own over the scripted audio
// output; the loopback backend speaks unless told to be offline.
struct Previewing : World
{
    SpeechRig rig{clock};
    std::unique_ptr<SpeechService> speech;

    explicit Previewing(bool speaks)
    {
        // Offline: the stream and the whole sample are both refused.
        if (!speaks)
            for (const QString &path : {QStringLiteral("/v1/tts/stream"), QStringLiteral("/v1/tts")})
                backend.route("POST", path, [](const RecordedRequest &) { return FakeResponse::empty(503); });
        rig.defaults = &defaults;
        speech = std::make_unique<SpeechService>(rig.engines());
        make(speech.get());
        signIn(account);
        readyAndLive();
    }

    [[nodiscard]] QStringList previewStates() const
    {
        QStringList states;
        for (const QString &script : host.scripts)
            if (script.startsWith(QLatin1String("window.settingsPreview(")))
                states << script;
        return states;
    }
};

const QString previewOn = QStringLiteral("window.settingsPreview(true)");
const QString previewOff = QStringLiteral("window.settingsPreview(false)");

} // namespace

class SettingsAccountActionsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readsDrafts_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << note("Title", "Message") << true;
        QTest::newRow("empty title, spaces only") << note("", " \n ") << true;
        QTest::newRow("lower-case id") << note("a", "b", noteID.toLower()) << true;
        QTest::newRow("120-scalar title") << note(wide.repeated(120), "m") << true;
        QTest::newRow("121-scalar title") << note(wide.repeated(121), "m") << false;
        QTest::newRow("5000-scalar message") << note("t", wide.repeated(5000)) << true;
        QTest::newRow("5001-scalar message") << note("t", QString(5001, 'm')) << false;
        QTest::newRow("not an id") << note("t", "m", "note-1") << false;
        QTest::newRow("no title") << QJsonObject{{"id", noteID}, {"message", "m"}} << false;
        QTest::newRow("message not text") << QJsonObject{{"id", noteID}, {"title", "t"}, {"message", 5}} << false;
    }
    void readsDrafts()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(bool, accepted);
        const auto draft = ImmersiveSettingsController::parseDraft(payload);
        QCOMPARE(bool(draft), accepted);
        if (draft) {
            QCOMPARE(draft->title, payload.value("title").toString());
            QCOMPARE(draft->message, payload.value("message").toString());
            QCOMPARE(draft->idText(), noteID);
        }
    }

    // A draft belongs to its account: another account does not see it, and
    // it comes back when its account signs in again.
    void draftsAreKeptPerAccount()
    {
        Signed w;
        w.post(action("feedback-draft", note("Idea", "  unfinished\n")));
        w.settle();
        QCOMPARE(lastPush(w.host).value("feedbackDraft").toObject(), note("Idea", "  unfinished\n"));
        QVERIFY(w.defaults.objectValue(ImmersiveSettingsController::feedbackDraftKey(account)));
        QVERIFY(w.host.calls(feedbackResult).isEmpty());

        w.signIn(QStringLiteral("other@example.com"));
        w.settle();
        QCOMPARE(lastPush(w.host).value("feedbackDraft").toObject(), QJsonObject());
        w.signIn(account);
        w.settle();
        QCOMPARE(lastPush(w.host).value("feedbackDraft").toObject(), note("Idea", "  unfinished\n"));
    }

    void refusesSubmitsItCannotSend_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed out") << note("t", "m") << false;
        QTest::newRow("blank message") << note("t", " \n\t") << true;
        QTest::newRow("too long") << note("t", QString(5001, 'm')) << true;
        QTest::newRow("no id") << QJsonObject{{"title", "t"}, {"message", "m"}} << true;
    }
    void refusesSubmitsItCannotSend()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(bool, signedIn);
        World w;
        if (signedIn)
            w.signIn(account);
        w.readyAndLive();
        w.post(action("feedback-submit", payload));
        QCOMPARE(w.host.calls(feedbackResult),
                 (QList<QJsonObject>{{{"ok", false}, {"message", ImmersiveSettingsController::feedbackPrecondition}}}));
        w.settle();
        QCOMPARE(w.backend.count("POST", "/v1/feedback"), 0);
    }

    // Sent and confirmed: the draft goes, the flag is set, the page thanks.
    void aConfirmedNoteRemovesItsDraft()
    {
        Signed w;
        w.post(action("feedback-submit", note(" Title ", "The note")));
        QVERIFY(w.controller->isSendingFeedback());
        // A second submit while the first runs is refused.
        w.post(action("feedback-submit", note("Again", "The note")));
        QCOMPARE(w.host.calls(feedbackResult).value(0).value("ok"), QJsonValue(false));
        HEARD(w, feedbackResult, 2);
        QCOMPARE(w.host.calls(feedbackResult).at(1),
                 (QJsonObject{{"ok", true}, {"message", ImmersiveSettingsController::feedbackSent}}));
        QCOMPARE(w.backend.count("POST", "/v1/feedback"), 1);
        QCOMPARE(w.backend.requests("POST", "/v1/feedback").first().json().value("submission_id").toString(), noteID);
        QVERIFY(!w.defaults.contains(ImmersiveSettingsController::feedbackDraftKey(account)));
        QVERIFY(w.defaults.boolValue(FeedbackSubmission::sentKey));
        QVERIFY(!w.controller->isSendingFeedback());
    }

    void aRefusedNoteKeepsItsDraft_data()
    {
        QTest::addColumn<FakeResponse>("reply");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("429") << FakeResponse::empty(429) << FeedbackSubmission::rateLimitedMessage;
        QTest::newRow("404") << FakeResponse::empty(404) << FeedbackSubmission::unavailableMessage;
        QTest::newRow("unconfirmed") << FakeResponse::json(QJsonObject{{"status", "received"}})
                                     << FeedbackSubmission::notSentMessage;
    }
    void aRefusedNoteKeepsItsDraft()
    {
        QFETCH(FakeResponse, reply);
        QFETCH(QString, sentence);
        Signed w;
        w.backend.enqueue("POST", "/v1/feedback", reply);
        w.post(action("feedback-submit", note("", "The note")));
        HEARD(w, feedbackResult, 1);
        QCOMPARE(w.host.calls(feedbackResult).first(), (QJsonObject{{"ok", false}, {"message", sentence}}));
        QCOMPARE(w.defaults.objectValue(ImmersiveSettingsController::feedbackDraftKey(account)).value_or(QJsonObject()),
                 note("", "The note"));
        QVERIFY(!w.defaults.boolValue(FeedbackSubmission::sentKey));
    }

    // Signing out while the note travels: the page hears nothing, and the
    // old account's draft still goes once the note was received.
    void aReplyForAnAccountThatLeftIsDropped()
    {
        Signed w;
        w.backend.enqueue("POST", "/v1/feedback",
                          FakeResponse::json(QJsonObject{{"status", "received"}, {"id", noteID.toLower()}})
                              .after(std::chrono::seconds(5)));
        w.post(action("feedback-submit", note("t", "The note")));
        QTRY_COMPARE(w.backend.count("POST", "/v1/feedback"), 1);
        QCoro::waitFor(w.auth.signOut());
        w.clock.advance(std::chrono::seconds(6));
        QTRY_VERIFY(!w.controller->isSendingFeedback());
        QVERIFY(w.host.calls(feedbackResult).isEmpty());
        QVERIFY(!w.defaults.contains(ImmersiveSettingsController::feedbackDraftKey(account)));
    }

    void dictationGoesIntoTheNoteOnlyWhenThePageTakesIt_data()
    {
        QTest::addColumn<QVariant>("result");
        QTest::addColumn<bool>("answers");
        QTest::addColumn<QString>("pane");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("inserted");
        QTest::newRow("true") << QVariant(true) << true << "feedback" << true << true;
        QTest::newRow("the text true") << QVariant(QStringLiteral("true")) << true << "feedback" << true << false;
        QTest::newRow("one") << QVariant(1.0) << true << "feedback" << true << false;
        QTest::newRow("false") << QVariant(false) << true << "feedback" << true << false;
        QTest::newRow("a script error") << QVariant() << true << "feedback" << true << false;
        QTest::newRow("another page") << QVariant(true) << true << "general" << true << false;
        QTest::newRow("another window in front") << QVariant(true) << true << "feedback" << false << false;
    }
    void dictationGoesIntoTheNoteOnlyWhenThePageTakesIt()
    {
        QFETCH(QVariant, result);
        QFETCH(bool, answers);
        QFETCH(QString, pane);
        QFETCH(bool, key);
        QFETCH(bool, inserted);
        World w;
        w.readyAndLive();
        w.defaults.setString(DefaultsKey::settingsSelectedPane, pane);
        w.host.key = key;
        w.host.scriptResult = result;
        w.host.answersScripts = answers;
        QCOMPARE(QCoro::waitFor(w.controller->insertDictationIntoFeedback(QStringLiteral("said \"this\"\n"))), inserted);
        const bool asked = pane == QLatin1String("feedback") && key;
        QCOMPARE(w.host.scripts.contains(QStringLiteral("window.SettingsFeedback?.insertDictation([\"said \\\"this\\\"\\n\"][0])")),
                 asked);
    }

    void loadsTheSupportConversation_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("query");
        QTest::newRow("absent") << QJsonObject() << "mark_read=true";
        QTest::newRow("not a flag") << QJsonObject{{"markRead", "false"}} << "mark_read=true";
        QTest::newRow("false") << QJsonObject{{"markRead", false}} << "mark_read=false";
        QTest::newRow("true") << QJsonObject{{"markRead", true}} << "mark_read=true";
    }
    void loadsTheSupportConversation()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, query);
        Signed w;
        w.post(action("support-load", payload));
        HEARD(w, supportUpdate, 1);
        QCOMPARE(w.backend.requests("GET", "/v1/support").first().query.toString(), query);
        QCOMPARE(w.host.calls(supportUpdate).first(),
                 (QJsonObject{{"ok", true}, {"account", account}, {"conversation", w.backend.supportConversation()}}));
    }

    void sendsSupportMessages()
    {
        Signed w;
        w.post(action("support-send", {{"id", noteID.toLower()}, {"text", "  Help, please \n"}}));
        HEARD(w, supportUpdate, 1);
        const QJsonObject reply = w.host.calls(supportUpdate).first();
        QCOMPARE(reply.value("ok"), QJsonValue(true));
        QCOMPARE(reply.value("sentId").toString(), noteID);
        QCOMPARE(reply.value("account").toString(), account);
        QCOMPARE(reply.value("conversation").toObject().value("messages").toArray().size(), 2);
        QCOMPARE(w.backend.requests("POST", "/v1/support").first().json(),
                 (QJsonObject{{"message_id", noteID}, {"text", "Help, please"}}));

        // An invalid message is ignored without a reply.
        w.post(action("support-send", {{"id", noteID}, {"text", " "}}));
        w.settle();
        QCOMPARE(w.host.calls(supportUpdate).size(), 1);
        QCOMPARE(w.backend.count("POST", "/v1/support"), 1);
    }

    void supportWhileSignedOutAnswersAtOnce()
    {
        World w;
        w.readyAndLive();
        w.post(action("support-load"));
        w.post(action("support-send", {{"id", noteID}, {"text", "Hi"}}));
        const QString sentence = QStringLiteral("Sign in to chat with support.");
        QCOMPARE(w.host.calls(supportUpdate),
                 (QList<QJsonObject>{{{"ok", false}, {"message", sentence}},
                                     {{"ok", false}, {"sentId", noteID}, {"message", sentence}}}));
        QCOMPARE(w.backend.count("GET", "/v1/support") + w.backend.count("POST", "/v1/support"), 0);
    }

    void supportFailuresReachThePage()
    {
        Signed w;
        w.backend.enqueue("GET", "/v1/support",
                          FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", "Support is asleep."}}}}, 500));
        w.post(action("support-load"));
        HEARD(w, supportUpdate, 1);
        QCOMPARE(w.host.calls(supportUpdate).first(),
                 (QJsonObject{{"ok", false}, {"account", account}, {"message", "Support is asleep."}}));
    }

    // A reply that comes after the account changed is dropped.
    void aLateSupportReplyForAnotherAccountIsDropped()
    {
        Signed w;
        w.backend.enqueue("GET", "/v1/support",
                          FakeResponse::json(w.backend.supportConversation()).after(std::chrono::seconds(5)));
        w.post(action("support-load"));
        QTRY_COMPARE(w.backend.count("GET", "/v1/support"), 1);
        w.signIn(QStringLiteral("other@example.com"));
        w.clock.advance(std::chrono::seconds(6));
        QTest::qWait(200);
        QCoreApplication::processEvents();
        QVERIFY(w.host.calls(supportUpdate).isEmpty());
    }

    // One posted message never deletes an account: the user is asked first.
    void deletionWaitsForTheUser()
    {
        Signed w;
        w.post(action("delete-account"));
        QCOMPARE(w.host.questions.size(), 1);
        QCOMPARE(w.host.questions.first().title, QStringLiteral("Delete your Tessaline account?"));
        QCOMPARE(w.host.questions.first().acceptLabel, QStringLiteral("Delete"));
        // A second message while the question stands asks nothing more.
        w.post(action("delete-account"));
        QCOMPARE(w.host.questions.size(), 1);
        w.host.answer(false);
        QCOMPARE(w.host.calls(accountDeleted),
                 (QList<QJsonObject>{{{"ok", false}, {"message", QStringLiteral("Your account wasn’t deleted.")}}}));
        w.settle();
        QCOMPARE(w.backend.count("DELETE", "/v1/auth/account"), 0);
        QVERIFY(w.auth.state().isSignedIn());

        w.post(action("delete-account"));
        w.host.answer(true);
        HEARD(w, accountDeleted, 2);
        QCOMPARE(w.host.calls(accountDeleted).last(), (QJsonObject{{"ok", true}}));
        QCOMPARE(w.backend.requests("DELETE", "/v1/auth/account").first().json(), (QJsonObject{{"confirm", true}}));
        QVERIFY(!w.auth.state().isSignedIn());
        QCOMPARE(w.host.closes, 0);
    }

    void aRefusedDeletionSaysWhy()
    {
        Signed w;
        w.backend.enqueue("DELETE", "/v1/auth/account",
                          FakeResponse::json(QJsonObject{{"error", QJsonObject{{"message", "Cancel your plan first."}}}}, 409));
        w.post(action("delete-account"));
        w.host.answer(true);
        HEARD(w, accountDeleted, 1);
        QCOMPARE(w.host.calls(accountDeleted).first(),
                 (QJsonObject{{"ok", false}, {"message", "Cancel your plan first."}}));
        QVERIFY(w.auth.state().isSignedIn());
    }

    // Terms: stored as received, trimmed only to test emptiness, no
    // duplicates without regard to case, the id's entry edited first.
    void editsTheDictionary_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QStringList>("phrases");
        const QString first = QStringLiteral("11111111-1111-4111-8111-111111111111");
        const QString accented = QStringLiteral("e\u0301");
        QTest::newRow("new") << "save-term" << QJsonObject{{"phrase", "Kubernetes"}} << QStringList{"Tessaline", "Brackwel", "Kubernetes"};
        QTest::newRow("kept with its spaces") << "save-term" << QJsonObject{{"phrase", "  Tovel "}}
                                              << QStringList{"Tessaline", "Brackwel", "  Tovel "};
        QTest::newRow("only spaces") << "save-term" << QJsonObject{{"phrase", " \n "}} << QStringList{"Tessaline", "Brackwel"};
        QTest::newRow("300 characters") << "save-term" << QJsonObject{{"phrase", accented.repeated(300)}}
                                        << QStringList{"Tessaline", "Brackwel", accented.repeated(300)};
        QTest::newRow("301 characters") << "save-term" << QJsonObject{{"phrase", QString(301, 'a')}}
                                        << QStringList{"Tessaline", "Brackwel"};
        QTest::newRow("a duplicate in another case") << "save-term" << QJsonObject{{"phrase", "TESSALINE"}}
                                                     << QStringList{"Tessaline", "Brackwel"};
        QTest::newRow("spaces make it another") << "save-term" << QJsonObject{{"phrase", " Tessaline"}}
                                                << QStringList{"Tessaline", "Brackwel", " Tessaline"};
        QTest::newRow("the id before the duplicate") << "save-term" << QJsonObject{{"id", first}, {"phrase", "brackwel"}}
                                                     << QStringList{"brackwel", "Brackwel"};
        QTest::newRow("phrase not text") << "save-term" << QJsonObject{{"phrase", 3}} << QStringList{"Tessaline", "Brackwel"};
        QTest::newRow("removed") << "remove-term" << QJsonObject{{"id", first.toLower()}} << QStringList{"Brackwel"};
        QTest::newRow("removed without an id") << "remove-term" << QJsonObject() << QStringList{"Tessaline", "Brackwel"};
        QTest::newRow("an id that is none") << "remove-term" << QJsonObject{{"id", "Tessaline"}}
                                            << QStringList{"Tessaline", "Brackwel"};
    }
    void editsTheDictionary()
    {
        QFETCH(QString, name);
        QFETCH(QJsonObject, payload);
        QFETCH(QStringList, phrases);
        World w;
        DictationVocabulary::encode(std::vector<PersonalDictionaryTerm>{
                                        {QUuid::fromString(QStringLiteral("11111111-1111-4111-8111-111111111111")), "Tessaline"},
                                        {QUuid::createUuid(), "Brackwel"}},
                                    DictationVocabulary::personalDictionaryKey, w.defaults);
        w.readyAndLive();
        w.post(action(name, payload));
        QStringList stored;
        const auto terms =
            DictationVocabulary::decode<PersonalDictionaryTerm>(DictationVocabulary::personalDictionaryKey, w.defaults);
        QVERIFY(terms);
        for (const auto &term : *terms)
            stored << term.phrase;
        QCOMPARE(stored, phrases);
        QCOMPARE(w.host.scripts.count(ImmersiveSettingsController::vocabularyReset), 1);
        w.settle();
        QCOMPARE(w.controller->snapshot().value("dictionary").toArray().size(), phrases.size());
    }

    // Replacements: the id's entry first, else the one with the same spoken
    // words (without regard to case), else a new one.
    void editsTheReplacements_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QStringList>("entries");
        const QString second = QStringLiteral("22222222-2222-4222-8222-222222222222");
        QTest::newRow("new") << "save-replacement" << QJsonObject{{"spoken", "brb"}, {"written", "be right back"}}
                             << QStringList{"tess=Tessaline", "my mail=dev@example.com", "brb=be right back"};
        QTest::newRow("same spoken words") << "save-replacement" << QJsonObject{{"spoken", "TESS"}, {"written", "Tessaline!"}}
                                           << QStringList{"TESS=Tessaline!", "my mail=dev@example.com"};
        QTest::newRow("the id's entry, not the one with the words")
            << "save-replacement" << QJsonObject{{"id", second}, {"spoken", "tess"}, {"written", "T."}}
            << QStringList{"tess=Tessaline", "tess=T."};
        QTest::newRow("an unknown id falls to the words")
            << "save-replacement"
            << QJsonObject{{"id", "33333333-3333-4333-8333-333333333333"}, {"spoken", "Tess"}, {"written", "x"}}
            << QStringList{"Tess=x", "my mail=dev@example.com"};
        QTest::newRow("empty written") << "save-replacement" << QJsonObject{{"spoken", "brb"}, {"written", ""}}
                                       << QStringList{"tess=Tessaline", "my mail=dev@example.com"};
        QTest::newRow("spaces are text here") << "save-replacement" << QJsonObject{{"spoken", " "}, {"written", "_"}}
                                              << QStringList{"tess=Tessaline", "my mail=dev@example.com", " =_"};
        QTest::newRow("301 spoken") << "save-replacement" << QJsonObject{{"spoken", QString(301, 'a')}, {"written", "a"}}
                                    << QStringList{"tess=Tessaline", "my mail=dev@example.com"};
        QTest::newRow("1000 written") << "save-replacement" << QJsonObject{{"spoken", "long"}, {"written", QString(1000, 'w')}}
                                      << QStringList{"tess=Tessaline", "my mail=dev@example.com", "long=" + QString(1000, 'w')};
        QTest::newRow("1001 written") << "save-replacement" << QJsonObject{{"spoken", "long"}, {"written", QString(1001, 'w')}}
                                      << QStringList{"tess=Tessaline", "my mail=dev@example.com"};
        QTest::newRow("removed") << "remove-replacement" << QJsonObject{{"id", second}} << QStringList{"tess=Tessaline"};
        QTest::newRow("removed without an id") << "remove-replacement" << QJsonObject{{"id", 2}}
                                               << QStringList{"tess=Tessaline", "my mail=dev@example.com"};
    }
    void editsTheReplacements()
    {
        QFETCH(QString, name);
        QFETCH(QJsonObject, payload);
        QFETCH(QStringList, entries);
        World w;
        DictationVocabulary::encode(
            std::vector<DictationReplacement>{
                {QUuid::createUuid(), "tess", "Tessaline"},
                {QUuid::fromString(QStringLiteral("22222222-2222-4222-8222-222222222222")), "my mail", "dev@example.com"}},
            DictationVocabulary::replacementsKey, w.defaults);
        w.readyAndLive();
        w.post(action(name, payload));
        QStringList stored;
        const auto replacements =
            DictationVocabulary::decode<DictationReplacement>(DictationVocabulary::replacementsKey, w.defaults);
        QVERIFY(replacements);
        for (const auto &entry : *replacements)
            stored << entry.spoken + "=" + entry.written;
        QCOMPARE(stored, entries);
        QCOMPARE(w.host.scripts.count(ImmersiveSettingsController::vocabularyReset), 1);
    }

    void splitsArgumentLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << QStringList() << true;
        QTest::newRow("words") << "  -y  @scope/server\t--port 8080\n" << QStringList{"-y", "@scope/server", "--port", "8080"} << true;
        QTest::newRow("an empty pair of quotes") << "word \"\"" << QStringList{"word", ""} << true;
        QTest::newRow("an escaped space") << "my\\ folder" << QStringList{"my folder"} << true;
        QTest::newRow("single quotes keep backslashes") << "'a\\b \"c'" << QStringList{"a\\b \"c"} << true;
        QTest::newRow("double quotes take escapes") << "\"a \\\" b\"" << QStringList{"a \" b"} << true;
        QTest::newRow("touching pieces") << "--name=\"two words\"'!'" << QStringList{"--name=two words!"} << true;
        QTest::newRow("an open quote") << "\"unclosed" << QStringList() << false;
        QTest::newRow("a trailing backslash") << "word\\" << QStringList() << false;
    }
    void splitsArgumentLines()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        const auto parsed = ImmersiveSettingsPolicy::arguments(line);
        QCOMPARE(bool(parsed), valid);
        if (parsed)
            QCOMPARE(*parsed, arguments);
    }

    void readsEnvironmentLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariantMap>("variables");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << "" << QVariantMap() << true;
        QTest::newRow("blank lines, spaces and CRLF") << "\r\n  TOKEN=abc \r\n\n\tMODE=fast\r\n"
                                                      << QVariantMap{{"TOKEN", "abc"}, {"MODE", "fast"}} << true;
        QTest::newRow("a value with =") << "URL=a=b=c" << QVariantMap{{"URL", "a=b=c"}} << true;
        QTest::newRow("an empty value") << "EMPTY=" << QVariantMap{{"EMPTY", ""}} << true;
        QTest::newRow("the later wins") << "A=1\nA=2" << QVariantMap{{"A", "2"}} << true;
        QTest::newRow("no =") << "A=1\nJUSTAWORD" << QVariantMap() << false;
        QTest::newRow("a digit first") << "1A=x" << QVariantMap() << false;
        QTest::newRow("a space in the key") << "MY KEY=x" << QVariantMap() << false;
        QTest::newRow("a space before =") << "KEY =x" << QVariantMap() << false;
    }
    void readsEnvironmentLines()
    {
        QFETCH(QString, text);
        QFETCH(QVariantMap, variables);
        QFETCH(bool, valid);
        const auto parsed = ImmersiveSettingsPolicy::environment(text);
        QCOMPARE(bool(parsed), valid);
        if (!parsed)
            return;
        QVariantMap found;
        for (auto it = parsed->cbegin(); it != parsed->cend(); ++it)
            found.insert(it.key(), it.value());
        QCOMPARE(found, variables);
    }

    // Nothing runs before the user saw the command line and the names of
    // the variables (never their values).
    void anAddedServerIsConfirmedFirst()
    {
        World w;
        w.readyAndLive();
        const QJsonObject form{{"name", "files"}, {"command", "tessaline-test-no-such-server"},
                               {"args", "-y 'two words'"}, {"environment", "TOKEN=secret-value\nMODE=fast"}};
        w.post(action("add-server", form));
        QCOMPARE(w.host.questions.size(), 1);
        const SettingsConfirmation question = w.host.questions.first();
        QVERIFY(question.details.contains(QStringLiteral("tessaline-test-no-such-server -y \"two words\"")));
        QVERIFY(question.details.contains(QStringLiteral("MODE, TOKEN")));
        QVERIFY(!question.details.contains(QStringLiteral("secret-value")));
        QVERIFY(w.servers.configurations().isEmpty());

        w.host.answer(false);
        QVERIFY(w.servers.configurations().isEmpty());
        QVERIFY(!w.host.scripts.contains(ImmersiveSettingsController::mcpFormReset));

        w.post(action("add-server", form));
        w.host.answer(true);
        const QList<MCPServerConfig> stored = w.servers.configurations();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name, QStringLiteral("files"));
        QCOMPARE(stored.first().arguments, (QStringList{"-y", "two words"}));
        QCOMPARE(stored.first().environment,
                 (QMap<QString, QString>{{"TOKEN", "secret-value"}, {"MODE", "fast"}}));
        QVERIFY(stored.first().enabled);
        QCOMPARE(w.host.scripts.count(ImmersiveSettingsController::mcpFormReset), 1);

        // Removal compares the stored text: a lower-case id names nothing.
        const QString id = ImmersiveSettingsController::uuidText(stored.first().id);
        w.post(action("remove-server", {{"id", id.toLower()}}));
        QCOMPARE(w.servers.configurations().size(), 1);
        w.post(action("remove-server", {{"id", id}}));
        QVERIFY(w.servers.configurations().isEmpty());
    }

    void anInvalidServerShowsTheNotice_data()
    {
        QTest::addColumn<QJsonObject>("form");
        const QJsonObject good{{"name", "files"}, {"command", "npx"}, {"args", ""}, {"environment", ""}};
        const auto with = [&good](const char *key, const QJsonValue &value) {
            QJsonObject form = good;
            form.insert(key, value);
            return form;
        };
        QTest::newRow("81-character name") << with("name", QString(81, 'n'));
        QTest::newRow("blank command") << with("command", "   ");
        QTest::newRow("unclosed quote") << with("args", "\"a");
        QTest::newRow("trailing backslash") << with("args", "a\\");
        QTest::newRow("line without =") << with("environment", "TOKEN");
        QTest::newRow("key with a digit first") << with("environment", "9A=1");
        QTest::newRow("args not text") << with("args", QJsonArray{"a"});
        QTest::newRow("no environment") << QJsonObject{{"name", "files"}, {"command", "npx"}, {"args", ""}};
    }
    void anInvalidServerShowsTheNotice()
    {
        QFETCH(QJsonObject, form);
        World w;
        w.readyAndLive();
        w.post(action("add-server", form));
        QVERIFY(w.host.questions.isEmpty());
        QVERIFY(w.host.scripts.contains(QStringLiteral("window.settingsNotice([\"%1\"][0])")
                                            .arg(ImmersiveSettingsController::invalidServer)));
        QVERIFY(!w.host.scripts.contains(ImmersiveSettingsController::mcpFormReset));
        QVERIFY(w.servers.configurations().isEmpty());
    }

    void theLocalCalendarAndNotesSwitches_data()
    {
        QTest::addColumn<QJsonObject>("message");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("stored");
        const QString calendar = AppleCalendarPreference::enabledKey;
        const QString notes = QStringLiteral("Tessaline.appleNotes.enabled");
        QTest::newRow("calendar off") << action("apple-calendar-toggle", {{"value", false}}) << calendar << QJsonValue(false);
        QTest::newRow("calendar on") << action("apple-calendar-toggle", {{"value", true}}) << calendar << QJsonValue(true);
        QTest::newRow("calendar, not a flag") << action("apple-calendar-toggle", {{"value", "false"}}) << calendar
                                              << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("notes off") << action("apple-notes-disconnect") << notes << QJsonValue(false);
    }
    void theLocalCalendarAndNotesSwitches()
    {
        QFETCH(QJsonObject, message);
        QFETCH(QString, key);
        QFETCH(QJsonValue, stored);
        World w;
        w.readyAndLive();
        w.post(message);
        QTRY_COMPARE(w.defaults.storedValues().value(key), stored);
    }

    // Only a toolkit the catalogue offers and has switched on is connected.
    void connectsOnlyWhatTheCatalogueOffers_data()
    {
        QTest::addColumn<QString>("toolkit");
        QTest::addColumn<bool>("asked");
        QTest::newRow("offered") << "slack" << true;
        QTest::newRow("switched off") << "notion" << false;
        QTest::newRow("not offered") << "github" << false;
        QTest::newRow("another case") << "Slack" << false;
    }
    void connectsOnlyWhatTheCatalogueOffers()
    {
        QFETCH(QString, toolkit);
        QFETCH(bool, asked);
        World w;
        w.signIn(account);
        w.backend.serveManagedIntegrations(QJsonArray{FakeBackend::managedIntegration("slack", "Slack"),
                                                      FakeBackend::managedIntegration("notion", "Notion", "Docs", false)});
        auto managed = std::make_shared<ManagedIntegrations>(w.auth);
        managed->openURL = [](const QUrl &) { return true; };
        QCoro::waitFor(managed->refresh());
        QCOMPARE(managed->integrations().size(), 2);
        w.backend.enqueue("POST", "/v1/composio/connections/slack", FakeResponse::empty(503));
        ImmersiveSettingsController::Collaborators collaborators{
            .defaults = w.defaults, .clock = w.clock, .input = w.input, .auth = &w.auth, .managed = managed,
            .proactive = {}, .launchesAtLogin = {}, .setLaunchAtLogin = {}, .openExternally = {}, .calendarIcon = {},
            .support = {}};
        ImmersiveSettingsController controller(std::move(collaborators));
        FakeWebHost host;
        controller.attach(host);
        w.backend.clearRequests();
        controller.receive(QString::fromUtf8(QJsonDocument(action("managed-connect", {{"toolkit", toolkit}})).toJson()),
                           {true, ImmersiveSettingsController::pageURL()});
        const auto connectRequests = [&w] {
            int count = 0;
            for (const RecordedRequest &request : w.backend.requests())
                count += request.path.startsWith(QLatin1String("/v1/composio/connections/")) ? 1 : 0;
            return count;
        };
        if (asked) {
            QTRY_VERIFY(connectRequests() > 0);
            QTRY_VERIFY(!managed->errorText().isEmpty());
        } else {
            QTest::qWait(100);
            QCOMPARE(connectRequests(), 0);
        }
    }

    void theTourStartsWhereThePageAsks_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<ProductOnboardingStage>("stage");
        using S = ProductOnboardingStage;
        QTest::newRow("nothing") << QJsonObject() << S::welcome;
        QTest::newRow("dictation") << QJsonObject{{"label", "Dictation"}} << S::brackwelPractice;
        QTest::newRow("rewrite") << QJsonObject{{"label", "Rewrite selected text"}} << S::selectionRewrite;
        QTest::newRow("brackwel setup") << QJsonObject{{"label", "Brackwel setup"}} << S::brackwelHotkey;
        QTest::newRow("assistant key") << QJsonObject{{"label", "Assistant key"}} << S::assistantHotkey;
        QTest::newRow("app connections") << QJsonObject{{"label", "App connections"}} << S::appConnections;
        QTest::newRow("calendar whatever the stage") << QJsonObject{{"label", "Calendar setup"}, {"stage", "brackwel"}}
                                                     << S::calendar;
        QTest::newRow("labels are exact") << QJsonObject{{"label", "calendar setup"}} << S::welcome;
        QTest::newRow("brackwel page") << QJsonObject{{"stage", "brackwel"}} << S::brackwelIntro;
        QTest::newRow("shortcuts page") << QJsonObject{{"label", "Other"}, {"stage", "shortcuts"}} << S::assistantHotkey;
        QTest::newRow("stage not text") << QJsonObject{{"stage", 3}} << S::welcome;
        QTest::newRow("unknown page") << QJsonObject{{"stage", "Shortcuts"}} << S::welcome;
    }
    void theTourStartsWhereThePageAsks()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(ProductOnboardingStage, stage);
        QCOMPARE(ImmersiveSettingsController::tourStage(payload), stage);
        World w;
        w.readyAndLive();
        w.post(action("tour", payload));
        QCOMPARE(w.host.hides, 1);
        QCOMPARE(w.host.closes, 0);
    }

    // A preview that starts plays 5 seconds on the clock, then stops once.
    void aPreviewStopsAfterItsHold()
    {
        Previewing w(true);
        w.defaults.setString(DefaultsKey::ttsVoice, QStringLiteral("no such voice"));
        w.post(action("preview-voice"));
        QVERIFY(w.controller->isPreviewing());
        QTRY_COMPARE(w.backend.count("POST", "/v1/tts/stream") + w.backend.count("POST", "/v1/tts"), 1);
        QTRY_VERIFY(w.rig.output->openStreams() > 0);
        w.clock.advance(std::chrono::seconds(4));
        QVERIFY(w.controller->isPreviewing());
        w.clock.advance(std::chrono::seconds(2));
        QVERIFY(!w.controller->isPreviewing());
        QCOMPARE(w.previewStates(), (QStringList{previewOn, previewOff}));
        QVERIFY(w.host.count(QStringLiteral("window.settingsNotice(")) == 0);
    }

    // A second press stops the first preview; its end changes nothing later.
    void aSecondPressStopsThePreview()
    {
        Previewing w(true);
        w.post(action("preview-voice"));
        QTRY_VERIFY(w.rig.output->openStreams() > 0);
        w.post(action("preview-voice"));
        QVERIFY(!w.controller->isPreviewing());
        QTRY_COMPARE(w.rig.output->openStreams(), 0);
        w.clock.advance(std::chrono::seconds(10));
        QCOMPARE(w.previewStates(), (QStringList{previewOn, previewOff}));
    }

    void aPreviewThatCannotStartSaysSo()
    {
        Previewing w(false);
        w.post(action("preview-voice"));
        QTRY_COMPARE(w.backend.count("POST", "/v1/tts"), 1);
        QTRY_VERIFY(!w.controller->isPreviewing());
        QCOMPARE(w.previewStates(), (QStringList{previewOn, previewOff}));
        QVERIFY(w.host.scripts.contains(QStringLiteral("window.settingsNotice([\"%1\"][0])")
                                            .arg(ImmersiveSettingsController::previewUnavailable)));
    }

    void closingStopsTheAudioFirst()
    {
        Previewing w(true);
        w.post(action("preview-voice"));
        QTRY_VERIFY(w.rig.output->openStreams() > 0);
        w.post(action("close"));
        QCOMPARE(w.host.closes, 1);
        QVERIFY(!w.controller->isPreviewing());
        QTRY_COMPARE(w.rig.output->openStreams(), 0);
        QCOMPARE(w.previewStates(), (QStringList{previewOn, previewOff}));
    }

    void signingOutClosesTheWindow()
    {
        Signed w;
        w.post(action("signout"));
        QTRY_COMPARE(w.host.closes, 1);
        QVERIFY(!w.auth.state().isSignedIn());
        QVERIFY(w.host.calls(accountDeleted).isEmpty());
    }
};

QTEST_MAIN(SettingsAccountActionsTest)
#include "SettingsAccountActionsTest.moc"
