#include "BackendWorld.h"

#include "Tessaline/Backend/SetupStatusReporter.h"

#include <QCoreApplication>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

const QString setup = QStringLiteral("/v1/auth/setup");
using Access = SetupStatusReporter::AccessStates;

struct SetupWorld : BackendWorld
{
    SetupStatusReporter reporter{http, defaults, BundleInfo{QStringLiteral("1.4.2"), QStringLiteral("412")}};

    int puts() const { return backend.count("PUT", setup); }
    // Lets the debounce pass and the request go out.
    void settle()
    {
        clock.advance(SetupStatusReporter::debounce);
        QTest::qWait(30);
    }
};

const Access someAccess{{ProductOnboardingAccess::microphone, ProductAccessState::granted},
                        {ProductOnboardingAccess::screenRecording, ProductAccessState::unknown},
                        {ProductOnboardingAccess::calendar, ProductAccessState::denied}};

} // namespace

class SetupStatusReporterTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Requests and waits a test left running when its objects went away
    // end from the event loop: let them, so nothing outlives the test.
    void cleanup() { QCoreApplication::processEvents(); }

    void nothingWithoutAnAccount()
    {
        SetupWorld w;
        w.reporter.report(w.auth, true, someAccess);
        w.signIn(std::nullopt);
        w.reporter.report(w.auth, true, someAccess);
        w.settle();
        QCOMPARE(w.puts(), 0);
        QVERIFY(!w.defaults.contains(SetupStatusReporter::installationIDKey));
    }

    void theReport()
    {
        SetupWorld w;
        const auto session = w.signIn(QStringLiteral("a@example.com"));
        w.reporter.report(w.auth, true, someAccess);
        w.clock.advance(std::chrono::milliseconds(449));
        QTest::qWait(30);
        QCOMPARE(w.puts(), 0);
        w.clock.advance(std::chrono::milliseconds(1));
        QTRY_COMPARE(w.puts(), 1);

        const auto request = w.backend.requests("PUT", setup).at(0);
        QCOMPARE(request.bearerToken(), session.accessToken);
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        const QString id = *w.defaults.stringValue(SetupStatusReporter::installationIDKey);
        QCOMPARE(id, id.toUpper());
        QVERIFY(!QUuid::fromString(id).isNull());
        const QByteArray expected = "{\"app_build\":\"412\",\"app_version\":\"1.4.2\",\"completed\":true,"
                                    "\"installation_id\":\"" + id.toUtf8() + "\",\"permissions\":{\"calendar\":\"denied\","
                                    "\"microphone\":\"granted\",\"screenRecording\":\"unknown\"}}";
        QCOMPARE(request.body, expected);

        // The identifier is kept from then on.
        w.reporter.report(w.auth, false, {});
        w.settle();
        QTRY_COMPARE(w.puts(), 2);
        const QJsonObject second = w.backend.requests("PUT", setup).at(1).json();
        QCOMPARE(second.value("installation_id").toString(), id);
        QCOMPARE(second.value("permissions").toObject(), QJsonObject{});
    }

    void aStoredIdentifierThatIsNoUUIDIsReplaced()
    {
        SetupWorld w;
        w.defaults.setString(SetupStatusReporter::installationIDKey, QStringLiteral("not-a-uuid"));
        w.signIn(QStringLiteral("a@example.com"));
        w.reporter.report(w.auth, true, {});
        const QString id = *w.defaults.stringValue(SetupStatusReporter::installationIDKey);
        QVERIFY(!QUuid::fromString(id).isNull());
        QCOMPARE(id.size(), 36);
    }

    void aBurstBecomesOneRequestWithTheLastState()
    {
        SetupWorld w;
        w.signIn(QStringLiteral("a@example.com"));
        w.reporter.report(w.auth, false, {});
        w.clock.advance(std::chrono::milliseconds(200));
        w.reporter.report(w.auth, false, someAccess);
        w.clock.advance(std::chrono::milliseconds(200));
        w.reporter.report(w.auth, true, someAccess);
        w.settle();
        QTRY_COMPARE(w.puts(), 1);
        w.clock.advance(std::chrono::seconds(1));
        QTest::qWait(30);
        QCOMPARE(w.puts(), 1);
        QCOMPARE(w.backend.requests("PUT", setup).at(0).json().value("completed"), QJsonValue(true));
    }

    void anEqualReportIsSentOnce()
    {
        SetupWorld w;
        w.signIn(QStringLiteral("a@example.com"));
        w.reporter.report(w.auth, true, someAccess);
        w.reporter.report(w.auth, true, someAccess); // while queued
        w.settle();
        QTRY_COMPARE(w.puts(), 1);
        w.reporter.report(w.auth, true, someAccess); // after it was accepted
        w.settle();
        QCOMPARE(w.puts(), 1);
    }

    void aFailureBacksOff_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("204 is not 200") << 204;
        QTest::newRow("500") << 500;
        QTest::newRow("no answer within 15 seconds") << -1;
    }

    void aFailureBacksOff()
    {
        QFETCH(int, status);
        SetupWorld w;
        w.signIn(QStringLiteral("a@example.com"));
        w.backend.enqueue("PUT", setup,
                          status < 0 ? FakeResponse::empty(200).after(std::chrono::seconds(20)) : FakeResponse::empty(status));
        w.reporter.report(w.auth, true, someAccess);
        w.settle();
        QTRY_COMPARE(w.puts(), 1);
        if (status < 0)
            w.clock.advance(std::chrono::seconds(15)); // the request's time-out
        QTest::qWait(30);

        // During the back-off a report is dropped, not kept.
        w.clock.advance(std::chrono::seconds(29));
        w.reporter.report(w.auth, true, someAccess);
        w.settle();
        QCOMPARE(w.puts(), 1);
        // The same report goes out again once the back-off is over.
        w.clock.advance(std::chrono::seconds(1));
        w.reporter.report(w.auth, true, someAccess);
        w.settle();
        QTRY_COMPARE(w.puts(), 2);
    }

    void anotherAccountStartsAfresh()
    {
        SetupWorld w;
        w.signIn(QStringLiteral("first@example.com"));
        w.backend.enqueue("PUT", setup, FakeResponse::empty(503));
        w.reporter.report(w.auth, true, someAccess);
        w.settle();
        QTRY_COMPARE(w.puts(), 1);
        QTest::qWait(30);
        const auto second = w.signIn(QStringLiteral("Second@Example.com"));
        w.reporter.report(w.auth, true, someAccess);
        w.settle();
        QTRY_COMPARE(w.puts(), 2);
        QCOMPARE(w.backend.requests("PUT", setup).at(1).bearerToken(), second.accessToken);
    }

    void aReportForAnAccountThatLeftIsNotSent()
    {
        SetupWorld w;
        w.signIn(QStringLiteral("first@example.com"));
        w.reporter.report(w.auth, true, someAccess);
        w.signIn(QStringLiteral("second@example.com")); // during the debounce
        w.settle();
        QCOMPARE(w.puts(), 0);
    }
};

QTEST_GUILESS_MAIN(SetupStatusReporterTest)
#include "SetupStatusReporterTest.moc"
