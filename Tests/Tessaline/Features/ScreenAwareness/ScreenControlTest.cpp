// The guidance client against the loopback backend: the request, the rules
// that turn every gap in a reply into a blocked step, the plan rule and the
// error sentences.
#include "../../Backend/BackendWorld.h"
#include "TaskProbe.h"

#include "Tessaline/Features/ScreenAwareness/ScreenControl.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using namespace Tessaline;
using namespace Tessaline::Testing;
using Status = ControlStep::Status;
using Kind = ControlStep::Kind;

Q_DECLARE_METATYPE(Tessaline::ControlStep::Status)
Q_DECLARE_METATYPE(Tessaline::ControlStep::Kind)

namespace {

const QString controlPath = QStringLiteral("/v1/control");

QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const QJsonArray saveBox{100, 200, 300, 400};

} // namespace

class ScreenControlTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void askTheServiceForTheNextStep()
    {
        BackendWorld world;
        const auto tokens = world.signIn(QStringLiteral("ada@example.com"));
        world.backend.enqueue(
            "POST", controlPath,
            FakeResponse::json(QJsonObject{
                {"status", "continue"},
                {"note", "Click Save."},
                {"plan", QJsonArray{"Open the menu", QJsonObject{{"title", "Save"}, {"text", "The disk icon"}}}},
                {"action", QJsonObject{{"box", saveBox}, {"label", "Save"}, {"plan_step", 2}}}}));
        const QByteArray image("\xff\xd8 jpeg", 7);
        TaskProbe probe(ScreenControl::nextStep(image, QStringLiteral("save the file"),
                                                {QStringLiteral("User clicked File")},
                                                {ControlPlanItem{QStringLiteral("Open the menu"), std::nullopt},
                                                 ControlPlanItem{QStringLiteral("Save"), QStringLiteral("Disk")}},
                                                2, &world.auth));
        QTRY_VERIFY(probe.isDone());
        const auto step = probe.value();
        QVERIFY2(step, qPrintable(step ? QString() : ScreenControl::describe(step.error())));
        QCOMPARE(step->status, Status::proceed);
        QCOMPARE(step->kind, Kind::click);
        QCOMPARE(step->label, QStringLiteral("Save"));
        QCOMPARE(step->planStep, 2);
        QCOMPARE(step->plan.size(), 2);
        QCOMPARE(*step->normalizedRect, QRectF(0.2, 0.1, 0.2, 0.2));

        const auto request = world.backend.requests("POST", controlPath).first();
        QCOMPARE(request.bearerToken(), tokens.accessToken);
        QCOMPARE(request.json(),
                 (QJsonObject{{"image_b64", QString::fromLatin1(image.toBase64())},
                              {"goal", "save the file"},
                              {"media_type", "image/jpeg"},
                              {"history", QJsonArray{"User clicked File"}},
                              {"mode", "guide"},
                              {"plan", QJsonArray{QJsonObject{{"title", "Open the menu"}},
                                                  QJsonObject{{"title", "Save"}, {"text", "Disk"}}}},
                              {"plan_step", 2}}));
    }

    void aSignedOutAccountSendsNothing()
    {
        BackendWorld world;
        TaskProbe probe(ScreenControl::nextStep("x", QStringLiteral("g"), {}, {}, std::nullopt, &world.auth));
        QTRY_VERIFY(probe.isDone());
        QVERIFY(!probe.value());
        QCOMPARE(ScreenControl::describe(probe.value().error()),
                 QStringLiteral("sign in to Tessaline to use on-screen guidance"));
        QVERIFY(world.backend.requests("POST", controlPath).isEmpty());
    }

    void replies_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("hasRect");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<int>>("planStep");
        const std::optional<QString> none;
        QTest::newRow("continue without kind") << json({{"status", "continue"}, {"action", QJsonObject{{"box", saveBox}}}})
                                               << Status::proceed << "" << true << Kind::click << none << std::optional<int>();
        QTest::newRow("continue without action")
            << json({{"status", "continue"}}) << Status::blocked << "I couldn't tell what to do next." << false
            << Kind::click << none << std::optional<int>();
        QTest::newRow("a box without area keeps the note")
            << json({{"status", "continue"}, {"note", "Look up."},
                     {"action", QJsonObject{{"box", QJsonArray{1, 1, 1, 5}}, {"plan_step", 3}}}})
            << Status::blocked << "Look up." << false << Kind::click << none << std::optional<int>(3);
        QTest::newRow("another kind, even when done")
            << json({{"status", "done"}, {"action", QJsonObject{{"box", saveBox}, {"kind", "scroll"}, {"plan_step", 2}}}})
            << Status::blocked << "This guide step isn't supported yet." << false << Kind::click << none
            << std::optional<int>();
        QTest::newRow("typing a blank text")
            << json({{"status", "continue"}, {"action", QJsonObject{{"box", saveBox}, {"kind", "type"}, {"text", "  "}}}})
            << Status::blocked << "I couldn't tell what to enter." << false << Kind::click << none << std::optional<int>();
        QTest::newRow("typing keeps the text untrimmed")
            << json({{"status", "continue"}, {"action", QJsonObject{{"box", saveBox}, {"kind", "type"}, {"text", " Ada "}}}})
            << Status::proceed << "" << true << Kind::typeText << std::optional<QString>(" Ada ") << std::optional<int>();
        QTest::newRow("done drops the rectangle")
            << json({{"status", "done"}, {"note", "All set."}, {"action", QJsonObject{{"box", saveBox}, {"label", "Save"}}}})
            << Status::done << "All set." << false << Kind::click << none << std::optional<int>();
        QTest::newRow("an unknown status")
            << json({{"status", "pause"}, {"note", "Wait."}}) << Status::blocked << "Wait." << false << Kind::click
            << none << std::optional<int>();
        QTest::newRow("plan step from the action only, whole part")
            << json({{"status", "continue"}, {"plan_step", 5}, {"action", QJsonObject{{"box", saveBox}, {"plan_step", 2.7}}}})
            << Status::proceed << "" << true << Kind::click << none << std::optional<int>(2);
        QTest::newRow("a top-level plan step is ignored")
            << json({{"status", "continue"}, {"plan_step", 5}, {"action", QJsonObject{{"box", saveBox}}}})
            << Status::proceed << "" << true << Kind::click << none << std::optional<int>();
    }
    void replies()
    {
        QFETCH(QByteArray, body);
        QFETCH(Status, status);
        QFETCH(QString, note);
        QFETCH(bool, hasRect);
        QFETCH(Kind, kind);
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<int>, planStep);
        const std::optional<ControlStep> step = ScreenControl::readReply(body);
        QVERIFY(step);
        QCOMPARE(step->status, status);
        QCOMPARE(step->note, note);
        QCOMPARE(step->normalizedRect.has_value(), hasRect);
        QCOMPARE(step->kind, kind);
        QCOMPARE(step->text, text);
        QCOMPARE(step->planStep, planStep);
    }

    void aBodyThatIsNoObjectIsUnreadable()
    {
        QVERIFY(!ScreenControl::readReply("[1,2]"));
        QVERIFY(!ScreenControl::readReply("not json"));
    }

    void thePlanRule()
    {
        QJsonArray nine;
        for (int i = 1; i <= 9; ++i)
            nine.append(QStringLiteral("Step %1").arg(i));
        QList<ControlPlanItem> plan = ScreenControl::parsePlan(nine);
        QCOMPARE(plan.size(), 7);
        QCOMPARE(plan.last().title, QStringLiteral("Step 7"));

        plan = ScreenControl::parsePlan(QJsonArray{"  Open  ", "Open", 42, QJsonObject{{"title", QString(200, 'x')}},
                                                   QJsonObject{{"title", "Save"}, {"text", "  "}},
                                                   QJsonObject{{"title", "Save"}, {"text", " now "}}, "   ",
                                                   QJsonObject{{"title", 7}}});
        QCOMPARE(plan.size(), 4);
        QCOMPARE(plan[0], (ControlPlanItem{QStringLiteral("Open"), std::nullopt}));
        QCOMPARE(plan[1].title.size(), 120);
        QCOMPARE(plan[2], (ControlPlanItem{QStringLiteral("Save"), std::nullopt}));
        QCOMPARE(plan[3], (ControlPlanItem{QStringLiteral("Save"), QStringLiteral(" now ")}));
        QVERIFY(ScreenControl::parsePlan(QJsonObject{{"title", "x"}}).isEmpty());
    }

    void errorSentences()
    {
        using ScreenControl::ControlError;
        QCOMPARE(ControlError::badResponse().description(), QStringLiteral("unexpected response"));
        QCOMPARE(ControlError::http(503, {}).description(), QStringLiteral("on-screen guidance isn't available right now"));
        QCOMPARE(ControlError::http(429, QStringLiteral("{\"detail\":\"Slow down.\"}")).description(),
                 QStringLiteral("Slow down."));
        QCOMPARE(ControlError::http(429, {}).description(),
                 QStringLiteral("Tessaline has hit its AI usage limit — try again shortly."));
        QCOMPARE(ControlError::http(0, QString(200, 'b')).description(),
                 QStringLiteral("on-screen guidance failed (0): ") + QString(140, 'b'));
    }
};

QTEST_MAIN(ScreenControlTest)
#include "ScreenControlTest.moc"
