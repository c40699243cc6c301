// Selection assist in the real Tessaline program on a desktop: the user
// signed in on the loopback backend, the desktop's accessibility bus
// switched on, and another application (DictationTextPeer) whose line edit
// holds a sentence. A double-click on its first word (xdotool) offers the
// bar in the notch; Rewrite, then a tone, sends the word to the loopback
// compose route; the rewrite shows on its card, and Replace puts it in
// place of the word in the other application's field. Each phase is
// photographed into build/test-artifacts.
//
// The bar's and the card's buttons are found on the screen as the one
// solid white capsule in the notch (the primary button of the row), over
// a grey backdrop.
#include "DesktopPeers.h"
#include "DictationTextPeerClient.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

using Tessaline::Testing::DictationTextPeerClient;

namespace {

QString program()
{
    return QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("bin/Tessaline"));
}

class Backdrop : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(120, 120, 120)); }
};

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitCode() == 0;
}

bool switchOnAccessibility()
{
    QDBusMessage set = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Set"));
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
    return QDBusConnection::sessionBus().call(set, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// The centre of the solid white capsule near the top of the screen: the
// bounding box of the horizontal runs of at least 24 near-white pixels
// (glyphs of white text make no such runs); nothing when there is none.
std::optional<QPoint> whiteCapsule(const QImage &shot)
{
    QRect box;
    const int width = shot.width();
    for (int y = 0; y < std::min(shot.height(), 320); ++y) {
        int run = 0;
        for (int x = width / 2 - 320; x < width / 2 + 320; ++x) {
            const QRgb pixel = shot.pixel(x, y);
            if (qRed(pixel) > 225 && qGreen(pixel) > 225 && qBlue(pixel) > 225) {
                if (++run == 24)
                    box |= QRect(x - 23, y, 24, 1);
                else if (run > 24)
                    box |= QRect(x, y, 1, 1);
            } else {
                run = 0;
            }
        }
    }
    if (box.isEmpty() || box.height() < 12)
        return std::nullopt;
    return box.center();
}

} // namespace

class SelectionProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QVERIFY(m_bus.start());
        QVERIFY(switchOnAccessibility());
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        m_desktop.backend().route("POST", QStringLiteral("/v1/dictation/compose"), [this](const auto &request) {
            m_composed << QJsonDocument::fromJson(request.body).object();
            return Tessaline::Testing::FakeResponse::json(QJsonObject{{QStringLiteral("text"), QStringLiteral(" BOLD ")}});
        });
        m_backdrop.setFlag(Qt::WindowDoesNotAcceptFocus);
        m_backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));
        QVERIFY(m_editor.start({QStringLiteral("--no-context-menu")}));
        m_editor.move(300, 400);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category}: %{message}"));
        env.insert(QStringLiteral("TESSALINE_REDUCE_MOTION"), QStringLiteral("1"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(program(), {});
        QVERIFY(m_app.waitForStarted());
        QVERIFY2(waitForLog("account session restored: signed in", 20000), qPrintable(tail()));
        QVERIFY2(waitForLog("launch splash ended", 20000), qPrintable(tail()));
        QVERIFY2(waitForLog("watching selections", 20000), qPrintable(tail()));
    }

    void cleanupTestCase()
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.terminate();
            if (!m_app.waitForFinished(10000)) {
                m_app.kill();
                m_app.waitForFinished();
            }
        }
        const QString artifacts = qEnvironmentVariable("TESSALINE_TEST_ARTIFACTS");
        if (!artifacts.isEmpty() && QDir().mkpath(artifacts)) {
            QFile file(QDir(artifacts).filePath(QStringLiteral("selection-process.log")));
            if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                file.write(log());
        }
    }

    void aToneRewriteReplacesTheSelectedWord()
    {
        m_editor.set(QStringLiteral("line"), QStringLiteral("splendid day"));
        m_editor.activate();
        m_editor.focus(QStringLiteral("line"));
        QTRY_VERIFY_WITH_TIMEOUT(m_editor.state().value(QStringLiteral("active")).toBool(), 10000);
        const QJsonArray frame = m_editor.state().value(QStringLiteral("lineFrame")).toArray();
        const int x = frame.at(0).toInt() + 18;
        const int y = frame.at(1).toInt() + frame.at(3).toInt() / 2;

        // The user double-clicks the first word.
        const qsizetype from = m_log.size();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                         QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                         QStringLiteral("90"), QStringLiteral("1")}));
        QVERIFY2(waitForLog("hidden → actions (selection)", 10000, from), qPrintable(tail()));
        const std::optional<QPoint> rewrite = waitForCapsule(QStringLiteral("selection-bar-actions"));
        QVERIFY2(rewrite, qPrintable(tail()));

        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(rewrite->x()), QString::number(rewrite->y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY2(waitForLog("actions → rewriteOptions (rewrite)", 10000, from), qPrintable(tail()));
        // "Like a bro" is the row's primary button.
        QTest::qWait(400);
        const std::optional<QPoint> bro = waitForCapsule(QStringLiteral("selection-bar-tones"));
        QVERIFY2(bro, qPrintable(tail()));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(bro->x()), QString::number(bro->y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY2(waitForLog("rewriteOptions → working(rewrite bro) (rewrite)", 10000, from), qPrintable(tail()));
        QVERIFY2(waitForLog("rewrite bro ready", 30000, from), qPrintable(tail()));
        QCOMPARE(m_composed.size(), 1);
        QCOMPARE(m_composed[0].value(QStringLiteral("selected_text")).toString(), QStringLiteral("splendid"));
        QVERIFY(m_composed[0].value(QStringLiteral("instruction")).toString().contains(QStringLiteral("Gen Z")));

        // The card shows the rewrite, lower-cased; Replace puts it in place.
        QTest::qWait(400);
        const std::optional<QPoint> replace = waitForCapsule(QStringLiteral("selection-rewrite-card"));
        QVERIFY2(replace, qPrintable(tail()));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(replace->x()), QString::number(replace->y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor.state().value(QStringLiteral("line")).toString(), QStringLiteral("bold day"),
                                  15000);
        Tessaline::Testing::QmlRenderHarness::savePng(screen(), QStringLiteral("selection-replaced"));
        // The paste's own Ctrl is no press of the assistant key.
        QTest::qWait(800);
        QVERIFY2(!log().contains("assistant key pressed"), qPrintable(tail()));
    }

private:
    std::optional<QPoint> waitForCapsule(const QString &shotName)
    {
        std::optional<QPoint> found;
        QImage shot;
        [[maybe_unused]] const bool seen = QTest::qWaitFor([&] {
            shot = screen();
            found = whiteCapsule(shot);
            return found.has_value();
        }, 5000);
        Tessaline::Testing::QmlRenderHarness::savePng(shot, shotName);
        return found;
    }
    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }
    bool waitForLog(const char *line, int timeout, qsizetype from = 0)
    {
        return QTest::qWaitFor([this, line, from] { return log().indexOf(line, from) >= 0; }, timeout);
    }
    QString tail()
    {
        QStringList lines;
        for (const QByteArray &line : log().split('\n'))
            if (line.contains("AppDelegate") || line.contains("Selection") || line.contains("PasteTarget")
                || line.contains("Proactive") || line.contains("Brackwel"))
                lines << QString::fromUtf8(line);
        return lines.mid(std::max<qsizetype>(0, lines.size() - 30)).join(QLatin1Char('\n'));
    }

    Tessaline::Testing::AccessibilityBus m_bus;
    Tessaline::Testing::SignedInDesktop m_desktop;
    Backdrop m_backdrop;
    DictationTextPeerClient m_editor;
    QProcess m_app;
    QByteArray m_log;
    QList<QJsonObject> m_composed;
};

QTEST_MAIN(SelectionProcessTest)
#include "SelectionProcessTest.moc"
