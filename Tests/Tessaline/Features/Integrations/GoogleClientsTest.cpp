#include "Tessaline/Features/Integrations/EmailText.h"
#include "Tessaline/Features/Integrations/GoogleAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace Tessaline;

namespace {

QString base64url(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QJsonObject part(const QString &type, const QString &text)
{
    return {{QStringLiteral("mimeType"), type},
            {QStringLiteral("body"), QJsonObject{{QStringLiteral("data"), base64url(text)}, {QStringLiteral("size"), text.size()}}}};
}

GmailService::Message message(const QString &from, const QString &messageID, const QString &subject = QStringLiteral("Hi"))
{
    GmailService::Message m;
    m.from = from;
    m.subject = subject;
    m.threadID = QStringLiteral("thread-1");
    m.messageID = messageID;
    return m;
}

} // namespace

// The mail text, the reply targets and the Google clients' reading of
// Google's JSON.
class GoogleClientsTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void mailBodiesBecomePlainText_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        QTest::newRow("br") << "<p >one<br>two</p>" << "one\ntwo";
        QTest::newRow("paragraphs") << "<p >One</p><p >Two</p>" << "One\nTwo";
        QTest::newRow("a div alone is html") << "<div>A &amp; B</div>" << "A & B";
        QTest::newRow("plain keeps entities") << "Fish &amp; chips" << "Fish &amp; chips";
        QTest::newRow("marker after 2000 characters")
            << QString(2000, QLatin1Char('a')) + QStringLiteral("<div>x</div>")
            << QString(2000, QLatin1Char('a')) + QStringLiteral("<div>x</div>");
        QTest::newRow("amp then lt") << "<div>&amp;lt;</div>" << "<";
        QTest::newRow("numeric") << "<div>&#8217;&#x2019;&#xD800;</div>" << QString::fromUtf8("’’&#xD800;");
        QTest::newRow("capital entities") << "<div>&NBSP;a&COPY;</div>" << QString::fromUtf8("a©");
        QTest::newRow("scripts, styles and comments")
            << "<html><head><title>T</title><style>p{}</style></head><body><script>x()</script><!-- c -->Hi</body></html>"
            << "Hi";
        QTest::newRow("blank lines") << "\r\n\r\nOne\r\n\r\n\r\n\r\nTwo\r\n\r\n" << "One\n\nTwo";
        QTest::newRow("blanks and invisibles") << QString::fromUtf8("  a \t\u200B b\u00AD  ") << "a b";
    }
    void mailBodiesBecomePlainText()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QCOMPARE(EmailText::plain(body), text);
    }

    void replyTargetsAreSafeOrRefused_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("messageID");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("refusal");
        const QString headers = QStringLiteral("This email is missing safe reply headers. Open it in Gmail to reply.");
        const QString multiple = QStringLiteral("This email has multiple reply recipients. Open it in Gmail to reply.");
        const QString invalid = QStringLiteral("This email has no valid reply address. Open it in Gmail to reply.");
        const QString id = QStringLiteral("<m1@example.com>");
        QTest::newRow("display name") << "Ann Lee <ann@example.com>" << id << "ann@example.com" << "";
        QTest::newRow("bare then named") << "ann@example.com, Bo <bo@example.com>" << id << "bo@example.com" << "";
        QTest::newRow("two named") << "A <a@example.com>, B <b@example.com>" << id << "" << multiple;
        QTest::newRow("text after") << "A <a@example.com> and more" << id << "" << multiple;
        QTest::newRow("bare") << " a.b+c@example.co.uk " << id << "a.b+c@example.co.uk" << "";
        QTest::newRow("no address") << "Ann" << id << "" << invalid;
        QTest::newRow("line break in the sender") << "a@example.com\r\nBcc: x@example.com" << id << "" << headers;
        QTest::newRow("id without brackets") << "a@example.com" << "m1@example.com" << "" << headers;
        QTest::newRow("two ids") << "a@example.com" << "<a@x.com> <b@x.com>" << "" << headers;
        QTest::newRow("id with a line feed") << "a@example.com" << "<m1@example.com>\n" << "" << headers;
    }
    void replyTargetsAreSafeOrRefused()
    {
        QFETCH(QString, from);
        QFETCH(QString, messageID);
        QFETCH(QString, to);
        QFETCH(QString, refusal);
        const auto target = GmailService::ReplyTarget::make(message(from, messageID));
        if (refusal.isEmpty()) {
            QVERIFY2(target, qPrintable(target ? QString() : target.error().message));
            QCOMPARE(target->to, to);
        } else {
            QVERIFY(!target);
            QCOMPARE(target.error().message, refusal);
        }
    }

    void replySubjectsAndReferences()
    {
        GmailService::Message m = message(QStringLiteral("a@example.com"), QStringLiteral("<own@x.com>"),
                                          QStringLiteral("RE: lunch"));
        QStringList ids;
        for (int i = 0; i < 60; ++i)
            ids << QStringLiteral("<r%1@x.com>").arg(i);
        ids.insert(30, QStringLiteral("<own@x.com>"));
        m.references = ids.join(QLatin1Char(' '));
        m.replyTo = QStringLiteral("Team <team@example.com>");
        const auto target = GmailService::ReplyTarget::make(m);
        QVERIFY(target);
        QCOMPARE(target->to, QStringLiteral("team@example.com"));
        QCOMPARE(target->subject, QStringLiteral("RE: lunch"));
        const QStringList chain = target->references.split(QLatin1Char(' '));
        QCOMPARE(chain.size(), 50);
        QCOMPARE(chain.first(), QStringLiteral("<r11@x.com>"));
        QCOMPARE(chain.last(), QStringLiteral("<own@x.com>"));
        QCOMPARE(chain.count(QStringLiteral("<own@x.com>")), 1);
        m.subject.clear();
        QCOMPARE(GmailService::ReplyTarget::make(m, QStringLiteral("x@example.com"))->subject, QStringLiteral("Re: "));
    }

    void messagesAreReadFromGmailJSON_data()
    {
        QTest::addColumn<QJsonObject>("payload");
        QTest::addColumn<QString>("body");
        const QJsonArray headers{QJsonObject{{QStringLiteral("name"), QStringLiteral("Message-Id")},
                                             {QStringLiteral("value"), QStringLiteral("<id@x.com>")}}};
        QJsonObject plain = part(QStringLiteral("text/plain"), QStringLiteral("  Hello  \r\n"));
        plain.insert(QStringLiteral("headers"), headers);
        QTest::newRow("plain") << plain << "Hello";
        QTest::newRow("alternatives") << QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("multipart/alternative")},
                                                     {QStringLiteral("headers"), headers},
                                                     {QStringLiteral("parts"),
                                                      QJsonArray{part(QStringLiteral("text/html"), QStringLiteral("<div>H</div>")),
                                                                 part(QStringLiteral("text/plain"), QStringLiteral("P"))}}}
                                      << "P";
        QTest::newRow("html only") << QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("multipart/mixed")},
                                                  {QStringLiteral("parts"),
                                                   QJsonArray{QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("multipart/alternative")},
                                                                          {QStringLiteral("parts"),
                                                                           QJsonArray{part(QStringLiteral("text/html"),
                                                                                           QStringLiteral("<p >A<br>B</p>"))}}}}}}
                                   << "A\nB";
        QTest::newRow("attachment") << QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("application/pdf")},
                                                   {QStringLiteral("body"), QJsonObject{{QStringLiteral("size"), 120}}}}
                                    << "(this message's content is an attachment)";
        QTest::newRow("bad base64 gives the snippet")
            << QJsonObject{{QStringLiteral("mimeType"), QStringLiteral("text/plain")},
                           {QStringLiteral("body"), QJsonObject{{QStringLiteral("data"), QStringLiteral("*not base64*")}}}}
            << "the snippet";
    }
    void messagesAreReadFromGmailJSON()
    {
        QFETCH(QJsonObject, payload);
        QFETCH(QString, body);
        const QJsonObject answer{{QStringLiteral("payload"), payload},
                                 {QStringLiteral("snippet"), QStringLiteral("the snippet")},
                                 {QStringLiteral("threadId"), QStringLiteral("t1")}};
        const GmailService::Message read = GmailService::message(QJsonDocument(answer).toJson());
        QCOMPARE(read.body, body);
        QCOMPARE(read.threadID, QStringLiteral("t1"));
        if (payload.contains(QStringLiteral("headers")))
            QCOMPARE(read.messageID, QStringLiteral("<id@x.com>"));
    }

    void longBodiesAreCut()
    {
        const QJsonObject answer{{QStringLiteral("payload"), part(QStringLiteral("text/plain"), QString(30000, QLatin1Char('x')))}};
        QCOMPARE(GmailService::message(QJsonDocument(answer).toJson()).body.size(), 20000);
    }

    void calendarEventsAreSummarised()
    {
        const QTimeZone zone("Europe/London");
        const auto untitled = GoogleCalendarService::summarise(
            QJsonObject{{QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-03-02T09:00:00Z")}}}},
            2, zone);
        QCOMPARE(untitled.title, QStringLiteral("(no title)"));
        QCOMPARE(untitled.id, QStringLiteral("google-2"));
        QCOMPARE(untitled.time, QStringLiteral("09:00"));
        QCOMPARE(untitled.calendar, QStringLiteral("Google"));
        const auto timed = GoogleCalendarService::summarise(
            QJsonObject{{QStringLiteral("id"), QStringLiteral("e1")},
                        {QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-03-02T09:00:00Z")}}},
                        {QStringLiteral("end"), QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-03-02T10:00:00Z")}}}},
            0, zone);
        QCOMPARE(timed.time, QString::fromUtf8("09:00–10:00"));
        const auto allDay = GoogleCalendarService::summarise(
            QJsonObject{{QStringLiteral("start"), QJsonObject{{QStringLiteral("date"), QStringLiteral("2026-03-02")}}}}, 0, zone);
        QCOMPARE(allDay.time, QStringLiteral("All day"));
        QCOMPARE(allDay.start, QDateTime(QDate(2026, 3, 2), QTime(0, 0), zone));
    }

    void failuresAreDescribed()
    {
        QCOMPARE(GoogleAPI::describe({OAuthSession::AuthError::reauthRequired(QStringLiteral("x"))}),
                 QStringLiteral("The Google sign-in expired. Open Settings → Google and click Reconnect."));
        QCOMPARE(GoogleAPI::describe({OAuthSession::AuthError{OAuthSession::AuthError::Kind::notConnected, {}, 0, {}}}),
                 QStringLiteral("Google isn't connected. Open Settings → Google and click Connect."));
        QCOMPARE(GoogleAPI::describe({QStringLiteral("Only Google reads are supported here.")}),
                 QStringLiteral("Google request failed: Only Google reads are supported here."));
        QCOMPARE(GoogleAPI::url(QStringLiteral("https://h.example/p"), {{QStringLiteral("a"), std::nullopt}})->toString(),
                 QStringLiteral("https://h.example/p"));
    }
};

QTEST_GUILESS_MAIN(GoogleClientsTest)
#include "GoogleClientsTest.moc"
