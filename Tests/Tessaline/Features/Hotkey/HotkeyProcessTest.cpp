// The hold keys in the real Tessaline program on a desktop, the user signed
// in on the loopback backend: a tap of the assistant key (Left Ctrl, typed
// through XTest as a keyboard would) opens the notch for a typed question
// and asks the backend nothing; a hold of the dictation key (Menu) begins a
// dictation and its release ends it.
#include "QmlRenderHarness.h"
#include "SignedInDesktop.h"
#include "XTestDevices.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

namespace {

constexpr std::uint32_t leftControl = 0xffe3;
constexpr std::uint32_t menu = 0xff67;

QString program()
{
    return QDir(qEnvironmentVariable("TESSALINE_BUILD_DIR")).filePath(QStringLiteral("bin/Tessaline"));
}

class Backdrop : public QRasterWindow
{
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

bool isWhite(QRgb pixel)
{
    return qRed(pixel) > 240 && qGreen(pixel) > 240 && qBlue(pixel) > 240;
}

bool isDark(QRgb pixel)
{
    return qRed(pixel) < 60 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

QImage screen()
{
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

// Inside the open notch (520 wide on a 1920-wide screen) beyond the
// hinting one.
const QPoint insideTheOpenNotchOnly(1160, 60);

} // namespace

class HotkeyProcessTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        QVERIFY2(m_desktop.start(), qPrintable(m_desktop.why()));
        m_backdrop.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&m_backdrop));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.marrowfinches.tessaline.*=true"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        m_app.setProcessEnvironment(env);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(program(), {});
        QVERIFY(m_app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("account session restored: signed in"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("launch splash ended"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(screen().pixel(insideTheOpenNotchOnly)), 10000);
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
    }

    void aTapOfTheAssistantKeyOpensTheNotchAndAsksNothing()
    {
        m_devices.key(leftControl, true);
        m_devices.key(leftControl, false, 100);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("assistant key released: a tap"), 10000);
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = screen(), isDark(shot.pixel(insideTheOpenNotchOnly))), 5000);
        Tessaline::Testing::QmlRenderHarness::savePng(shot, QStringLiteral("assistant-key-tap"));
        QVERIFY(m_desktop.backend().chatSessions().isEmpty());
        // Escape folds it back.
        m_devices.key(0xff1b, true);
        m_devices.key(0xff1b, false);
        QTRY_VERIFY_WITH_TIMEOUT(isWhite(screen().pixel(insideTheOpenNotchOnly)), 5000);
    }

    void theDictationKeyBeginsAndEndsADictation()
    {
        m_devices.key(menu, true);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("dictation key pressed"), 10000);
        m_devices.key(menu, false, 300);
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("dictation key released: listening ends"), 10000);
        QVERIFY(m_desktop.backend().chatSessions().isEmpty());
    }

private:
    const QByteArray &log()
    {
        m_log += m_app.readAll();
        return m_log;
    }

    Tessaline::Testing::SignedInDesktop m_desktop;
    Tessaline::Testing::XTestDevices m_devices;
    Backdrop m_backdrop;
    QProcess m_app;
    QByteArray m_log;
};

QTEST_MAIN(HotkeyProcessTest)
#include "HotkeyProcessTest.moc"
