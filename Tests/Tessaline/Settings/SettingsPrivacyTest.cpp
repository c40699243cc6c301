// The settings page's privacy rows (their sentences, what switching them
// does, the places they open) and the shared settings chrome.
#include "FakePrivacyAccess.h"
#include "QmlRenderHarness.h"
#include "Drawing/ReduceMotion.h"
#include "Tessaline/Settings/SettingsChrome.h"
#include "Tessaline/Settings/SettingsPrivacy.h"

#include <QDir>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_SettingsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)

using namespace Tessaline;
using namespace Tessaline::Testing;
using Row = SettingsPrivacyPermission;
using Case = SettingsPrivacyPermission::Case;
using Kind = Platform::PrivacyAccess::Kind;
using Status = Platform::PrivacyAccess::Status;
using Action = SettingsPrivacyPermission::ToggleAction;

Q_DECLARE_METATYPE(Tessaline::SettingsPrivacyPermission::Case)
Q_DECLARE_METATYPE(Tessaline::Platform::PrivacyAccess::Status)
Q_DECLARE_METATYPE(Tessaline::SettingsPrivacyPermission::ToggleAction)

class SettingsPrivacyTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // No wordmark image: the resource folder is an empty one.
        QVERIFY(m_resources.isValid());
        qputenv("TESSALINE_RESOURCES_DIR", QFile::encodeName(m_resources.path()));
    }

    void rowsWordTheirState_data()
    {
        QTest::addColumn<Case>("row");
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("microphone allowed") << Case::microphone << Status::granted << Row::allowed;
        QTest::newRow("microphone refused") << Case::microphone << Status::denied << Row::notAllowed;
        QTest::newRow("microphone undecided") << Case::microphone << Status::notDetermined << Row::notRequested;
        QTest::newRow("speech undecided") << Case::speech << Status::notDetermined << Row::notRequested;
        QTest::newRow("speech restricted") << Case::speech << Status::restricted << Row::restricted;
        QTest::newRow("calendar add events only") << Case::calendar << Status::writeOnly << Row::addEventsOnly;
        QTest::newRow("calendar refused") << Case::calendar << Status::denied << Row::notAllowed;
        // The desktop gates these and has no undecided state.
        QTest::newRow("input monitoring granted") << Case::inputMonitoring << Status::granted << Row::allowed;
        QTest::newRow("input monitoring not granted") << Case::inputMonitoring << Status::notDetermined
                                                      << Row::notAllowed;
        QTest::newRow("accessibility off") << Case::accessibility << Status::notDetermined << Row::notAllowed;
        QTest::newRow("screen recording granted") << Case::screenRecording << Status::granted << Row::allowed;
        QTest::newRow("documents") << Case::documents << Status::granted << Row::checkInFileManager;
        QTest::newRow("downloads") << Case::downloads << Status::notDetermined << Row::checkInFileManager;
        QTest::newRow("desktop") << Case::desktop << Status::denied << Row::checkInFileManager;
    }

    void rowsWordTheirState()
    {
        QFETCH(Case, row);
        QFETCH(Status, status);
        QFETCH(QString, sentence);
        FakePrivacyAccess privacy;
        for (const Kind kind : Platform::PrivacyAccess::allKinds)
            privacy.statuses.insert(kind, status);
        QCOMPARE(Row(row).status(privacy), sentence);
        // Reading never asks.
        QVERIFY(privacy.requested.isEmpty());
    }

    void toggleActions_data()
    {
        QTest::addColumn<Case>("row");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("status");
        QTest::addColumn<Action>("action");
        QTest::newRow("off always opens the place") << Case::microphone << false << Row::notRequested
                                                    << Action::openSettings();
        QTest::newRow("a refused microphone switched on asks")
            << Case::microphone << true << Row::notAllowed << Action::request(ProductOnboardingAccess::microphone);
        QTest::newRow("undecided speech asks") << Case::speech << true << Row::notRequested
                                               << Action::request(ProductOnboardingAccess::speech);
        QTest::newRow("accessibility not allowed asks")
            << Case::accessibility << true << Row::notAllowed << Action::request(ProductOnboardingAccess::accessibility);
        QTest::newRow("already allowed opens the place") << Case::screenRecording << true << Row::allowed
                                                         << Action::openSettings();
        QTest::newRow("add events only opens the place") << Case::calendar << true << Row::addEventsOnly
                                                         << Action::openSettings();
        QTest::newRow("restricted opens the place") << Case::speech << true << Row::restricted
                                                    << Action::openSettings();
        QTest::newRow("a folder opens the place") << Case::documents << true << Row::checkInFileManager
                                                  << Action::openSettings();
    }

    void toggleActions()
    {
        QFETCH(Case, row);
        QFETCH(bool, enabled);
        QFETCH(QString, status);
        QFETCH(Action, action);
        QCOMPARE(Row(row).toggleAction(enabled, status), action);
    }

    void theSnapshotHoldsEveryRowByRawValue()
    {
        FakePrivacyAccess privacy;
        privacy.statuses.insert(Kind::microphone, Status::granted);
        const QJsonObject snapshot = Row::snapshot(privacy);
        QCOMPARE(snapshot.keys(), (QStringList{"accessibility", "calendar", "desktop", "documents", "downloads",
                                               "inputMonitoring", "microphone", "screenRecording", "speech"}));
        QCOMPARE(snapshot.value(u"microphone").toString(), Row::allowed);
        QCOMPARE(snapshot.value(u"speech").toString(), Row::notRequested);
        QCOMPARE(Row::fromRawValue(QStringLiteral("downloads")), std::optional<Row>(Case::downloads));
        QCOMPARE(Row::fromRawValue(QStringLiteral("files")), std::optional<Row>());
        QCOMPARE(Row::allCases().front().rawValue(), QStringLiteral("microphone"));
    }

    void managingARowOpensItsPlace_data()
    {
        QTest::addColumn<Case>("row");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("folder");
        QTest::newRow("microphone") << Case::microphone << QStringLiteral("Privacy_Microphone") << QString();
        QTest::newRow("speech") << Case::speech << QStringLiteral("Privacy_SpeechRecognition") << QString();
        QTest::newRow("input monitoring") << Case::inputMonitoring << QStringLiteral("Privacy_ListenEvent") << QString();
        QTest::newRow("accessibility") << Case::accessibility << QStringLiteral("Privacy_Accessibility") << QString();
        QTest::newRow("screen recording") << Case::screenRecording << QStringLiteral("Privacy_ScreenCapture")
                                          << QString();
        QTest::newRow("calendar") << Case::calendar << QStringLiteral("Privacy_Calendars") << QString();
        QTest::newRow("documents") << Case::documents << QStringLiteral("Privacy_FilesAndFolders")
                                   << QDir::home().filePath(QStringLiteral("Documents"));
        QTest::newRow("downloads") << Case::downloads << QStringLiteral("Privacy_FilesAndFolders")
                                   << QDir::home().filePath(QStringLiteral("Downloads"));
        QTest::newRow("desktop") << Case::desktop << QStringLiteral("Privacy_FilesAndFolders")
                                 << QDir::home().filePath(QStringLiteral("Desktop"));
    }

    void managingARowOpensItsPlace()
    {
        QFETCH(Case, row);
        QFETCH(QString, anchor);
        QFETCH(QString, folder);
        FakePrivacyPanes panes;
        Row(row).manage(panes);
        QCOMPARE(panes.opened.size(), 1);
        QCOMPARE(panes.opened.first().address.toString(),
                 QStringLiteral("x-apple.systempreferences:com.apple.preference.security?") + anchor);
        QCOMPARE(panes.opened.first().folder, folder);
    }

    void theControlsSpringUnlessMotionIsReduced()
    {
        QCOMPARE(SettingsAnimation::spring().response(), 0.22);
        QCOMPARE(SettingsAnimation::spring().dampingFraction(), 1.0);
        const SpringCurve curve = SettingsAnimation::springCurve();
        QVERIFY(curve.duration > 0);
        QCOMPARE(curve.easing.valueForProgress(0), 0.0);
        QCOMPARE(curve.easing.valueForProgress(1), 1.0);
        // Critically damped: it never overshoots on the way.
        for (double p = 0.05; p < 1; p += 0.05)
            QVERIFY(curve.easing.valueForProgress(p) <= 1.0);

        qputenv(ReduceMotion::environmentVariable, "1");
        ReduceMotion reduced;
        qputenv(ReduceMotion::environmentVariable, "0");
        ReduceMotion full;
        qunsetenv(ReduceMotion::environmentVariable);
        QVERIFY(!SettingsAnimation(&reduced).animates());
        QVERIFY(SettingsAnimation(&full).animates());
        QVERIFY(SettingsAnimation(nullptr).animates());
        QCOMPARE(SettingsTheme::accent(), QColor::fromRgbF(0.25f, 0.68f, 1.0f));
        QCOMPARE(SettingsTheme::title(), QColor::fromRgbF(1, 1, 1, 0.95f));
    }

    void theWordmarkIsATemplateInTheTitleColour()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Icons")));
        QImage drawn(40, 10, QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        for (int x = 0; x < 20; ++x)
            for (int y = 0; y < 10; ++y)
                drawn.setPixelColor(x, y, QColor(200, 10, 10));
        QVERIFY(drawn.save(QDir(folder.path()).filePath(BrackwelWordmarkImage::resourcePath)));

        const QImage shape = BrackwelWordmarkImage::loadImage(folder.path());
        QCOMPARE(shape.size(), QSize(40, 10));
        const QColor inside = shape.pixelColor(5, 5);
        QCOMPARE(inside.red(), 255);
        QCOMPARE(inside.green(), 255);
        QVERIFY(std::abs(inside.alphaF() - 0.95f) < 0.01f);
        QCOMPARE(shape.pixelColor(30, 5).alpha(), 0);

        QVERIFY(BrackwelWordmarkImage::loadImage(m_resources.path()).isNull());
        QVERIFY(BrackwelWordmarkImage::loadImage(QString()).isNull());
    }

    void withoutItsImageTheWordmarkShowsTheBoldName()
    {
        QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
            import QtQuick
            import Tessaline.Settings
            Rectangle {
                width: 300; height: 80; color: "black"
                BrackwelWordmark { objectName: "wordmark"; anchors.centerIn: parent }
            })"),
                 qPrintable(harness.errors()));
        auto *wordmark = harness.rootObject()->findChild<QQuickItem *>(QStringLiteral("wordmark"));
        QVERIFY(wordmark);
        auto *name = wordmark->findChild<QQuickItem *>(QStringLiteral("name"));
        QVERIFY(name && name->isVisible());
        QCOMPARE(name->property("text").toString(), QStringLiteral("Brackwel"));
        QVERIFY(name->property("font").value<QFont>().bold());
        QVERIFY(wordmark->implicitWidth() > 40);
        QVERIFY(wordmark->implicitHeight() > 10);
    }

private:
    QTemporaryDir m_resources;
};

QTEST_MAIN(SettingsPrivacyTest)
#include "SettingsPrivacyTest.moc"
