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
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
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

using namespace Tessaline::Testing;

namespace {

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
        QVERIFY2(QFile::exists(programPath()), qPrintable(programPath()));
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

        QProcessEnvironment env = RunningProgram::environment();
        QVERIFY(m_app.start(env));
        QVERIFY2(m_app.waitForLog("account session restored: signed in", 20000), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("launch splash ended", 20000), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("watching selections", 20000), qPrintable(tail()));
    }

    void cleanupTestCase()
    {
        m_app.stop();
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
        const qsizetype from = m_app.log().size();
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                         QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                         QStringLiteral("90"), QStringLiteral("1")}));
        QVERIFY2(m_app.waitForLog("hidden → actions (selection)", 10000, from), qPrintable(tail()));
        const std::optional<QPoint> rewrite = waitForCapsule(QStringLiteral("selection-bar-actions"));
        QVERIFY2(rewrite, qPrintable(tail()));

        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(rewrite->x()), QString::number(rewrite->y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY2(m_app.waitForLog("actions → rewriteOptions (rewrite)", 10000, from), qPrintable(tail()));
        // "Like a bro" is the row's primary button.
        QTest::qWait(400);
        const std::optional<QPoint> bro = waitForCapsule(QStringLiteral("selection-bar-tones"));
        QVERIFY2(bro, qPrintable(tail()));
        QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(bro->x()), QString::number(bro->y()),
                         QStringLiteral("click"), QStringLiteral("1")}));
        QVERIFY2(m_app.waitForLog("rewriteOptions → working(rewrite bro) (rewrite)", 10000, from), qPrintable(tail()));
        QVERIFY2(m_app.waitForLog("rewrite bro ready", 30000, from), qPrintable(tail()));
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
        Tessaline::Testing::QmlRenderHarness::savePng(grabScreen(), QStringLiteral("selection-replaced"));
        // The paste's own Ctrl is no press of the assistant key.
        QTest::qWait(800);
        QVERIFY2(!m_app.log().contains("assistant key pressed"), qPrintable(tail()));
    }

private:
    // The white capsule once it has stood still for 150 ms: a row still
    // sliding in on a busy machine would take the click on another button.
    std::optional<QPoint> waitForCapsule(const QString &shotName)
    {
        std::optional<QPoint> found;
        std::optional<QPoint> standing;
        QElapsedTimer still;
        QImage shot;
        [[maybe_unused]] const bool seen = QTest::qWaitFor([&] {
            shot = grabScreen();
            found = whiteCapsule(shot);
            if (found != standing) {
                standing = found;
                still.start();
                return false;
            }
            return found.has_value() && still.elapsed() >= 150;
        }, 8000);
        Tessaline::Testing::QmlRenderHarness::savePng(shot, shotName);
        return found;
    }
    QString tail() { return m_app.tail({QStringLiteral("AppDelegate"), QStringLiteral("Selection"), QStringLiteral("PasteTarget"), QStringLiteral("Proactive"), QStringLiteral("Brackwel")}, 30); }

    Tessaline::Testing::AccessibilityBus m_bus;
    Tessaline::Testing::SignedInDesktop m_desktop;
    Backdrop m_backdrop{QColor(120, 120, 120)};
    DictationTextPeerClient m_editor;
    RunningProgram m_app{QStringLiteral("selection-process")};
    QList<QJsonObject> m_composed;
};

QTEST_MAIN(SelectionProcessTest)
#include "SelectionProcessTest.moc"
