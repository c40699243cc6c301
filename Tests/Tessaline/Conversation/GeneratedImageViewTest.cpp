// The generated picture in the answer, on the test's X server: it fits 260 ×
// 170, develops from faint to sharp, its save button writes the picture into
// the Downloads folder and turns into a check mark (and saves again from
// there), keeps its arrow when the save fails, and a drag started on it with
// the pointer (xdotool, XDND) hands another window the PNG file's address.
#include "ConversationParts.h"
#include "ManualClock.h"
#include "ProgramDesktop.h"
#include "QmlRenderHarness.h"
#include "RecordingAnalyticsSink.h"
#include "Tessaline/Analytics/ProductAnalytics.h"
#include "Tessaline/App/NotchViews.h"
#include "Tessaline/Conversation/ConversationViewModel.h"
#include "Tessaline/Conversation/ConversationViewState.h"
#include "Tessaline/Conversation/GeneratedPicture.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Features/Media/MusicManager.h"
#include "Tessaline/Settings/SettingsStore.h"

#include "Platform/FileManager.h"

#include <QBuffer>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QStandardPaths>
#include <QTest>

using namespace Tessaline;
using namespace Tessaline::Testing;

namespace {

struct Defaults
{
    Preferences defaults{std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline")};
    Defaults() { DefaultsKey::registerDefaults(defaults); }
};

struct RecordingFileManager : Platform::FileManager
{
    QStringList revealed;
    void reveal(const QString &path) override { revealed << path; }
};

struct Fixture : Defaults
{
    ManualClock clock;
    ProductAnalytics analytics{defaults, clock, ProductAnalytics::Services{}, std::make_unique<RecordingAnalyticsSink>()};
    ConversationParts parts{clock, defaults, analytics};
    FocusTimerManager focusTimer{clock};
    ConversationViewModel conversation{focusTimer, parts.memory, parts.calendar, parts.services()};
    MusicManager music{defaults, clock};
    ConversationViewState state{conversation, music, clock};
    RecordingFileManager files;
    QmlRenderHarness harness;

    explicit Fixture(QSize pictureSize = {1024, 1024})
    {
        state.setFileManager(&files);
        QImage picture(pictureSize, QImage::Format_ARGB32);
        picture.fill(QColor(220, 80, 40));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        ChatMessage answer = ChatMessage::make(ChatRole::assistant);
        answer.imageData = png;
        conversation.setMessages({answer});
    }

    bool show()
    {
        harness.setInitialProperties({{QStringLiteral("viewState"), QVariant::fromValue(&state)}});
        return harness.loadSource("import QtQuick; import Tessaline.Conversation\n"
                                  "Item { width: 400; height: 260; required property ConversationViewState viewState\n"
                                  "  GeneratedImageView { objectName: 'view'; x: 40; y: 40; viewState: parent.viewState } }");
    }

    QQuickItem *item(const char *name) { return harness.rootObject()->findChild<QQuickItem *>(QLatin1String(name)); }
};

// A window of another application that takes dropped files.
class DropWindow : public QRasterWindow
{
public:
    QList<QUrl> dropped;

protected:
    void paintEvent(QPaintEvent *) override {}
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            static_cast<QDropEvent *>(event)->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            dropped = drop->mimeData()->urls();
            drop->acceptProposedAction();
            return true;
        }
        return QRasterWindow::event(event);
    }
};

QString symbolOf(QQuickItem *button)
{
    for (QObject *child : button->findChildren<QObject *>())
        if (const QVariant text = child->property("text"); text.isValid() && !text.toString().isEmpty())
            return text.toString();
    return {};
}

} // namespace

class GeneratedImageViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { importNotchViews(); }

    void fit_data()
    {
        QTest::addColumn<QSizeF>("picture");
        QTest::addColumn<QSizeF>("shown");
        QTest::newRow("square: height-bound") << QSizeF(1024, 1024) << QSizeF(170, 170);
        QTest::newRow("wide: width-bound") << QSizeF(2000, 500) << QSizeF(260, 65);
        QTest::newRow("small: scaled up") << QSizeF(26, 17) << QSizeF(260, 170);
        QTest::newRow("empty") << QSizeF(0, 10) << QSizeF();
    }

    void fit()
    {
        QFETCH(QSizeF, picture);
        QFETCH(QSizeF, shown);
        QCOMPARE(GeneratedPicture::fit(picture), shown);
    }

    void savingShowsTheCheckMarkAndSavesAgain()
    {
        Fixture f;
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QVERIFY(QDir().mkpath(downloads));
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *view = f.item("view");
        QTRY_COMPARE(view->width(), 170.0);
        QCOMPARE(view->height(), 170.0);
        QQuickItem *save = f.item("saveImage");
        QVERIFY(save);
        QTRY_COMPARE(save->opacity(), 1.0); // developed
        const QString arrow = symbolOf(save);

        const QPointF centre = save->mapToScene(QPointF(save->width() / 2, save->height() / 2));
        QTest::mouseClick(f.harness.view(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(QDir(downloads).entryList({"notch-image-*.png"}).size(), 1);
        QCOMPARE(f.files.revealed.size(), 1);
        QTRY_VERIFY(symbolOf(save) != arrow);
        QmlRenderHarness::savePng(f.harness.grab(), QStringLiteral("generated-image-saved"));

        // Saving again from the check mark writes the picture again (the
        // same bytes keep their file) and keeps the check mark.
        QTest::mouseClick(f.harness.view(), Qt::LeftButton, {}, centre.toPoint());
        QTRY_COMPARE(f.files.revealed.size(), 2);
        QVERIFY(symbolOf(save) != arrow);
    }

    void aFailedSaveKeepsTheArrow()
    {
        Fixture f;
        // The Downloads folder is a file: nothing can be written there.
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir().mkpath(QFileInfo(downloads).path());
        QDir(downloads).removeRecursively();
        QFile blocker(downloads);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        QQuickItem *save = f.item("saveImage");
        QTRY_COMPARE(save->opacity(), 1.0);
        const QString arrow = symbolOf(save);
        const QPointF centre = save->mapToScene(QPointF(save->width() / 2, save->height() / 2));
        QTest::mouseClick(f.harness.view(), Qt::LeftButton, {}, centre.toPoint());
        QTest::qWait(100);
        QCOMPARE(symbolOf(save), arrow);
        QVERIFY(f.files.revealed.isEmpty());
        QFile::remove(downloads);
    }

    void draggingThePictureHandsOverItsFile()
    {
        Fixture f;
        QVERIFY2(f.show(), qPrintable(f.harness.errors()));
        f.harness.view()->setPosition(100, 100);
        QQuickItem *picture = f.item("generatedPicture");
        QTRY_VERIFY(picture && picture->width() > 0);
        DropWindow target;
        target.setGeometry(900, 100, 300, 300);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        QVERIFY(QTest::qWaitForWindowExposed(f.harness.view()));
        QTest::qWait(200);

        const QPoint start = f.harness.view()->mapToGlobal(picture->mapToScene(QPointF(40, 40)).toPoint());
        QVERIFY(xdotool({"mousemove", QString::number(start.x()), QString::number(start.y())}));
        QVERIFY(xdotool({"mousedown", "1"}));
        for (int step = 1; step <= 12; ++step)
            QVERIFY(xdotool({"mousemove", QString::number(start.x() + step * 70), QString::number(start.y() + step * 4)}));
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(!target.dropped.isEmpty(), 10000);
        const QUrl file = target.dropped.first();
        QVERIFY(file.isLocalFile());
        QCOMPARE(QFileInfo(file.toLocalFile()).fileName(), QStringLiteral("Generated Image.png"));
        QImage dropped(file.toLocalFile());
        QCOMPARE(dropped.size(), QSize(1024, 1024));
    }
};

QTEST_MAIN(GeneratedImageViewTest)
#include "GeneratedImageViewTest.moc"
