// Tessaline's own consent for the microphone and speech recognition, as the
// user gives it: the delegate's real alert on an X server, answered with
// xdotool; the answer is remembered and nothing is asked again, until the
// privacy place asks anew and its answer replaces the first.
#include "FakeDesktopWindows.h"
#include "FakeDisplayProbe.h"
#include "FakeGlobalInput.h"
#include "FakeHaptics.h"
#include "FakeKeychain.h"
#include "FakeLoginItems.h"
#include "FakeNetworkPathMonitor.h"
#include "FakeAccessibility.h"
#include "FakePasteboard.h"
#include "ManualClock.h"
#include "SpeechRig.h"
#include "Platform/Linux/DesktopPrivacyAccess.h"
#include "Tessaline/App/AppDelegate.h"
#include "Tessaline/Turn/AppConfig.h"
#include "Tessaline/Core/PreferencesStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace Tessaline;
using Kind = Platform::PrivacyAccess::Kind;

namespace {

enum class Answer { allow, dontAllow, escape };

bool xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool clickAt(QPoint global)
{
    return xdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// Answers the next alert as a user would, once it is on the screen; it runs
// inside the alert's own event loop.
void answerNextAlert(Answer answer)
{
    auto *poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle() || !box->windowHandle()->isExposed())
            return;
        poll->stop();
        poll->deleteLater();
        if (answer == Answer::escape) {
            // Focus the alert with a click on its text, then press Escape.
            const QLabel *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            clickAt(text->mapToGlobal(text->rect().center()));
            xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
            return;
        }
        const QString title = answer == Answer::allow ? AppDelegate::calendarAccessAllow : AppDelegate::calendarAccessDeny;
        for (const QAbstractButton *button : box->buttons())
            if (button->text() == title)
                clickAt(button->mapToGlobal(button->rect().center()));
    });
    poll->start();
}

struct Harness
{
    Testing::ManualClock *clock = nullptr;
    QList<ModalAlert> alerts;
    Testing::ManualClock speechClock;
    Testing::SpeechRig speech{speechClock};

    AppServices services()
    {
        AppServices s;
        auto manual = std::make_unique<Testing::ManualClock>();
        clock = manual.get();
        s.clock = std::move(manual);
        s.defaults = std::make_unique<Preferences>(std::make_shared<MemoryPreferencesStore>(),
                                                   QStringLiteral("com.marrowfinches.tessaline"));
        s.defaults->setString(AppConfig::backendBaseURLKey, QStringLiteral("http://127.0.0.1:9"));
        s.loginItems = std::make_unique<Testing::FakeLoginItems>();
        auto displays = std::make_unique<Testing::FakeDisplayProbe>();
        displays->screens = {Testing::FakeDisplayProbe::notchedLaptopScreen()};
        s.displays = std::move(displays);
        s.input = std::make_unique<Testing::FakeGlobalInput>();
        s.windows = std::make_unique<Testing::FakeDesktopWindows>();
        s.haptics = std::make_unique<Testing::FakeHaptics>();
        s.systemEvents = std::make_unique<Platform::SystemEvents>();
        s.keychain = std::make_unique<Testing::FakeKeychain>();
        s.networkPathMonitor = std::make_unique<Testing::FakeNetworkPathMonitor>();
        s.accessibility = std::make_unique<Testing::FakeAccessibility>();
        s.pasteboard = std::make_unique<Testing::FakePasteboard>();
        s.keys = std::make_unique<Testing::FakeSyntheticKeys>();
        s.terminate = [](int) {};
        s.speech = speech.platform();
        // The desktop's real alert.
        s.runModalAlert = [this](const ModalAlert &alert) {
            alerts << alert;
            return runSystemAlert(alert);
        };
        return s;
    }
};

} // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Tessaline::Platform::PrivacyAccess::Kind)

class PrivacyConsentAlertTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theAlertsAnswerIsRememberedUntilThePlaceAsksAgain_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<Answer>("answer");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("granted");
        QTest::newRow("microphone allowed") << Kind::microphone << Answer::allow
                                            << AppDelegate::microphoneAccessMessage << true;
        QTest::newRow("speech not allowed") << Kind::speech << Answer::dontAllow << AppDelegate::speechAccessMessage
                                            << false;
        QTest::newRow("closed with Escape") << Kind::microphone << Answer::escape
                                            << AppDelegate::microphoneAccessMessage << false;
    }

    void theAlertsAnswerIsRememberedUntilThePlaceAsksAgain()
    {
        QFETCH(Kind, kind);
        QFETCH(Answer, answer);
        QFETCH(QString, message);
        QFETCH(bool, granted);
        Harness h;
        AppDelegate delegate(h.services());
        const QString key = kind == Kind::microphone ? Platform::DesktopPrivacyAccess::microphoneAccessGrantedKey
                                                     : Platform::DesktopPrivacyAccess::speechAccessGrantedKey;

        answerNextAlert(answer);
        QCOMPARE(QCoro::waitFor(delegate.privacyAccess().request(kind)), granted);
        QCOMPARE(h.alerts.size(), 1);
        QCOMPARE(h.alerts.first().messageText, message);
        QCOMPARE(h.alerts.first().buttons, (QStringList{AppDelegate::calendarAccessAllow, AppDelegate::calendarAccessDeny}));
        QCOMPARE(delegate.defaults().value(key), QJsonValue(granted));

        // Remembered: a second request asks nothing.
        QCOMPARE(QCoro::waitFor(delegate.privacyAccess().request(kind)), granted);
        QCOMPARE(h.alerts.size(), 1);

        // The privacy place asks again; its answer replaces the first.
        answerNextAlert(granted ? Answer::dontAllow : Answer::allow);
        delegate.privacyPanes().open(Platform::PrivacyPanes::address(
            kind == Kind::microphone ? QStringLiteral("Privacy_Microphone") : QStringLiteral("Privacy_SpeechRecognition")));
        QTRY_COMPARE(h.alerts.size(), 2);
        QTRY_COMPARE(delegate.defaults().value(key), QJsonValue(!granted));
        QCOMPARE(delegate.privacyAccess().status(kind),
                 granted ? Platform::PrivacyAccess::Status::denied : Platform::PrivacyAccess::Status::granted);
    }
};

QTEST_MAIN(PrivacyConsentAlertTest)
#include "PrivacyConsentAlertTest.moc"
