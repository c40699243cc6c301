// The images of outside services over a temporary resource folder, the
// desktop calendar's icon from a temporary XDG data folder with a
// text/calendar default and an icon theme, the widget icons and connected
// app icons built on them, and the drawn marks' geometry. A desktop test:
// the icon theme is the desktop platform's (the offscreen one has none).
#include "QmlRenderHarness.h"

#include "Tessaline/Conversation/ConnectedAppIcon.h"
#include "Tessaline/Conversation/Widgets/WidgetStyle.h"
#include "Tessaline/Icons/AppImages.h"
#include "Tessaline/Icons/GoogleMarks.h"
#include "Tessaline/Turn/NotchWidget.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_MotionPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_ConversationPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_IconsPlugin)
Q_IMPORT_QML_PLUGIN(Tessaline_WidgetsPlugin)

using namespace Tessaline;
namespace Geometry = GoogleMarkGeometry;

namespace {

bool writeImage(const QString &path, const QColor &colour, const char *format = nullptr)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, format);
}

bool writeText(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

bool near(QRgb pixel, const QColor &colour)
{
    return std::abs(qRed(pixel) - colour.red()) < 8 && std::abs(qGreen(pixel) - colour.green()) < 8
        && std::abs(qBlue(pixel) - colour.blue()) < 8;
}

QColor colourOf(const QImage &image)
{
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

const QColor red(220, 30, 30);
const QColor blue(30, 60, 220);
const QColor green(20, 200, 40);

} // namespace

class AppIconsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_resources;
    QTemporaryDir m_desktop;

    QString icon(const QString &file) const { return QDir(m_resources.path()).filePath(QStringLiteral("Icons/") + file); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_resources.isValid() && m_desktop.isValid());
        qputenv("TESSALINE_RESOURCES_DIR", m_resources.path().toUtf8());
        // The desktop: a calendar application that is the default for
        // text/calendar, its icon in the hicolor theme.
        const QString data = QDir(m_desktop.path()).filePath(QStringLiteral("data"));
        const QString config = QDir(m_desktop.path()).filePath(QStringLiteral("config"));
        QVERIFY(writeText(data + QStringLiteral("/applications/tessaline-test-calendar.desktop"),
                          "[Desktop Entry]\nType=Application\nName=Test Calendar\nExec=true %f\n"
                          "Icon=tessaline-test-calendar\nMimeType=text/calendar;\n"));
        QVERIFY(writeText(config + QStringLiteral("/mimeapps.list"),
                          "[Default Applications]\ntext/calendar=tessaline-test-calendar.desktop\n"));
        QVERIFY(writeText(data + QStringLiteral("/icons/hicolor/index.theme"),
                          "[Icon Theme]\nName=Hicolor\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n"));
        QVERIFY(writeImage(data + QStringLiteral("/icons/hicolor/48x48/apps/tessaline-test-calendar.png"), green));
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_DATA_DIRS", data.toUtf8());
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("XDG_CONFIG_DIRS", config.toUtf8());
    }

    void aPngServesWhenTheWebpIsMissing()
    {
        QVERIFY(writeImage(icon(QStringLiteral("slackApp.png")), blue));
        QVERIFY(near(colourOf(AppImages::icon(QStringLiteral("slackApp"))).rgb(), blue));
        QVERIFY(WidgetIcon::app(WidgetIcon::Mark::slack).hasAppIcon());
        const QVariantMap look = WidgetStyle::iconLook(QStringLiteral("slack"), {}, 31);
        QCOMPARE(look.value("kind").toString(), QStringLiteral("image"));
        QCOMPARE(look.value("source").toString(), QStringLiteral("image://tessaline-icons/icon/slackApp"));
    }

    void theWebpComesFirst()
    {
        QVERIFY(writeImage(icon(QStringLiteral("notionApp.webp")), red, "WEBP"));
        QVERIFY(writeImage(icon(QStringLiteral("notionApp.png")), blue));
        QVERIFY(near(colourOf(AppImages::icon(QStringLiteral("notionApp"))).rgb(), red));
    }

    void withoutEitherTheFallbackShows()
    {
        QVERIFY(AppImages::icon(QStringLiteral("todoistApp")).isNull());
        QVERIFY(!WidgetIcon::app(WidgetIcon::Mark::todoist).hasAppIcon());
        QVariantMap look = WidgetStyle::iconLook(QStringLiteral("todoist"), {}, 31);
        QCOMPARE(look.value("kind").toString(), QStringLiteral("symbol"));
        QCOMPARE(look.value("symbol").toString(), QStringLiteral("checklist"));
        // A Google case draws its mark, yet has no app icon.
        QVERIFY(!WidgetIcon::app(WidgetIcon::Mark::gmail).hasAppIcon());
        look = WidgetStyle::iconLook(QStringLiteral("gmail"), {}, 31);
        QCOMPARE(look.value("kind").toString(), QStringLiteral("mark"));
        QCOMPARE(look.value("mark").toString(), QStringLiteral("GmailMark"));
        QCOMPARE(look.value("side").toDouble(), 31.0);
        // A symbol is never an app icon and draws its own name.
        QVERIFY(!WidgetIcon::symbol(QStringLiteral("calendar")).hasAppIcon());
        look = WidgetStyle::iconLook(QStringLiteral("symbol"), QStringLiteral("sparkles"), 40);
        QCOMPARE(look.value("kind").toString(), QStringLiteral("symbol"));
        QCOMPARE(look.value("symbol").toString(), QStringLiteral("sparkles"));
        QCOMPARE(WidgetStyle::iconLook(QStringLiteral("nothing"), {}, 31).value("kind").toString(),
                 QStringLiteral("none"));
    }

    void aLoadedImageOutlivesItsFile()
    {
        QVERIFY(writeImage(icon(QStringLiteral("linearApp.png")), red));
        QVERIFY(!AppImages::icon(QStringLiteral("linearApp")).isNull());
        QVERIFY(QFile::remove(icon(QStringLiteral("linearApp.png"))));
        QVERIFY(near(colourOf(AppImages::icon(QStringLiteral("linearApp"))).rgb(), red));
        QVERIFY(WidgetIcon::app(WidgetIcon::Mark::linear).hasAppIcon());
    }

    void aMissingImageIsFoundOnceItAppears()
    {
        QVERIFY(AppImages::icon(QStringLiteral("githubApp")).isNull());
        QVERIFY(writeImage(icon(QStringLiteral("githubApp.png")), blue));
        QVERIFY(!AppImages::icon(QStringLiteral("githubApp")).isNull());
    }

    void theSheetsImageFillsMostOfItsFrame()
    {
        QVERIFY(writeImage(icon(QStringLiteral("sheets.png")), green));
        const QVariantMap look = WidgetStyle::iconLook(QStringLiteral("googleSheets"), {}, 31);
        QCOMPARE(look.value("kind").toString(), QStringLiteral("image"));
        QCOMPARE(look.value("side").toDouble(), 31 * 0.84);
    }

    void namesStayInsideTheResourceFolder()
    {
        QVERIFY(writeImage(QDir(m_resources.path()).filePath(QStringLiteral("secret.png")), red));
        QVERIFY(AppImages::icon(QStringLiteral("../secret")).isNull());
        QVERIFY(AppImages::connectedApp(QStringLiteral("../../secret")).isNull());
    }

    void connectedServicesHaveTheirImages()
    {
        const QString iosApps = QDir(m_resources.path()).filePath(QStringLiteral("SettingsDesign/assets/ios-apps/"));
        const ConnectedAppIcon::App gmail{ConnectedAppIcon::App::Kind::connectable, QStringLiteral("gmail")};
        QVERIFY(ConnectedAppIcon::image(gmail).isNull());
        QVERIFY(writeImage(iosApps + QStringLiteral("gmail.jpg"), red, "JPG"));
        QVERIFY(near(colourOf(ConnectedAppIcon::image(gmail)).rgb(), red));
        QCOMPARE(ConnectedAppIcon::cacheKey(gmail), QStringLiteral("gmail"));
        QCOMPARE(ConnectedAppIcon::accessibilityName(gmail), QStringLiteral("Gmail"));
        QCOMPARE(ConnectedAppIcon::cornerRadius(gmail, 40), 9.6);

        // Obsidian's file is spelled with an e; its key with an i.
        const ConnectedAppIcon::App obsidian{ConnectedAppIcon::App::Kind::obsidian, {}};
        QVERIFY(writeImage(icon(QStringLiteral("obsedian.webp")), blue, "WEBP"));
        QVERIFY(near(colourOf(ConnectedAppIcon::image(obsidian)).rgb(), blue));
        QCOMPARE(ConnectedAppIcon::cacheKey(obsidian), QStringLiteral("obsidian"));
        QVERIFY(WidgetIcon::app(WidgetIcon::Mark::obsidian).hasAppIcon());

        const QVariantMap look = ConnectedAppIcons::look(QStringLiteral("gmail"), 40);
        QCOMPARE(look.value("source").toString(), QStringLiteral("image://tessaline-icons/app/gmail"));
        QCOMPARE(look.value("radius").toDouble(), 9.6);
        QCOMPARE(ConnectedAppIcons::look(QStringLiteral("slack"), 40).value("source").toString(), QString());
    }

    void theCalendarIsTheDesktopsDefaultApplication()
    {
        const QImage image = AppImages::defaultCalendarApplicationIcon();
        QVERIFY2(!image.isNull(), "no icon for the text/calendar default");
        QVERIFY(near(colourOf(image).rgb(), green));
        const ConnectedAppIcon::App calendar{ConnectedAppIcon::App::Kind::calendar, {}};
        QVERIFY(near(colourOf(ConnectedAppIcon::image(calendar)).rgb(), green));
        QVERIFY(WidgetIcon::app(WidgetIcon::Mark::appleCalendar).hasAppIcon());
        QCOMPARE(WidgetStyle::iconLook(QStringLiteral("appleCalendar"), {}, 31).value("source").toString(),
                 QStringLiteral("image://tessaline-icons/app/calendar"));
        QCOMPARE(ConnectedAppIcon::cornerRadius(calendar, 40), 0.0);
        QCOMPARE(ConnectedAppIcon::accessibilityName(calendar), QStringLiteral("Calendar"));
    }

    void theNotesHaveNoDesktopApplication()
    {
        const ConnectedAppIcon::App notes{ConnectedAppIcon::App::Kind::appleNotes, {}};
        QVERIFY(ConnectedAppIcon::image(notes).isNull());
        QVERIFY(!WidgetIcon::app(WidgetIcon::Mark::appleNotes).hasAppIcon());
        const QVariantMap look = WidgetStyle::iconLook(QStringLiteral("appleNotes"), {}, 31);
        QCOMPARE(look.value("kind").toString(), QStringLiteral("symbol"));
        QCOMPARE(look.value("symbol").toString(), QStringLiteral("note.text"));
        QCOMPARE(ConnectedAppIcon::cornerRadius(notes, 40), 0.0);
        QCOMPARE(ConnectedAppIcon::accessibilityName(notes), QStringLiteral("Local Notes"));
        QCOMPARE(ConnectedAppIcons::look(QStringLiteral("applenotes"), 40).value("source").toString(), QString());
    }

    void theIconViewShowsTheImageOrThePlaceholder()
    {
        // gmail's and Slack's images were written above; the notes have none.
        Testing::QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
import QtQuick
import Tessaline.Conversation
import Tessaline.Widgets
Rectangle {
    width: 180; height: 60; color: "black"
    ConnectedAppIcon { objectName: "gmail"; x: 10; y: 10; appKey: "gmail"; size: 40 }
    ConnectedAppIcon { objectName: "notes"; x: 70; y: 10; appKey: "applenotes"; size: 40 }
    WidgetIconView { objectName: "slack"; x: 130; y: 10; iconName: "slack"; size: 40 }
}
)"),
                 qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        Testing::QmlRenderHarness::savePng(frame, QStringLiteral("connected-app-icons"));
        auto *root = qobject_cast<QQuickItem *>(harness.rootObject());
        QQuickItem *gmail = root->findChild<QQuickItem *>(QStringLiteral("gmail"));
        QQuickItem *notes = root->findChild<QQuickItem *>(QStringLiteral("notes"));
        QVERIFY(gmail && notes);
        QVERIFY(gmail->findChild<QQuickItem *>(QStringLiteral("appImage"))->isVisible());
        QVERIFY(notes->findChild<QQuickItem *>(QStringLiteral("placeholder"))->isVisible());
        // The image fills the icon, clipped to its rounded square.
        QVERIFY(near(frame.pixel(30, 30), red));
        QVERIFY(near(frame.pixel(11, 11), Qt::black));
        // The widget icon shows its service image through the same lookup.
        QVERIFY(near(frame.pixel(150, 30), blue));
    }

    void iconCasesReadBackByName()
    {
        for (int i = int(WidgetIcon::Mark::symbol); i <= int(WidgetIcon::Mark::appleCalendar); ++i) {
            const WidgetIcon icon{WidgetIcon::Mark(i), i == 0 ? QStringLiteral("sparkles") : QString()};
            QCOMPARE(WidgetIcon::fromName(icon.name(), icon.symbolName), std::optional(icon));
            // Every case draws something without an image.
            QVERIFY(icon.markName() || !icon.fallbackSymbol().isEmpty());
        }
        QCOMPARE(WidgetIcon::app(WidgetIcon::Mark::obsidian).assetName(), std::optional(QStringLiteral("obsedian")));
        QVERIFY(!WidgetIcon::app(WidgetIcon::Mark::appleNotes).assetName());
    }

    void marksFillAWideRectangle()
    {
        const QRectF wide(0, 0, 40, 20);
        const Geometry::G g = Geometry::g(wide);
        QCOMPARE(g.square, QRectF(10, 0, 20, 20));
        QCOMPARE(g.lineWidth, 4.4);
        QCOMPARE(g.bar, QRectF(10 + 0.58 * 20, 10 - 2.2, 0.42 * 20, 4.4));
        const Geometry::Gmail gmail = Geometry::gmail(wide);
        QCOMPARE(gmail.outline, QRectF(1.8, 1.8, 40 - 3.6, 20 - 3.6));
        QCOMPARE(gmail.bar.width(), 20.0);
        QCOMPARE(gmail.bar.center(), QPointF(20, 0.88 * 20));
        const Geometry::Calendar calendar = Geometry::calendar(wide);
        QCOMPARE(calendar.band, QRectF(0, 0, 40, 4.8));
        QCOMPARE(calendar.leftDot.left(), 4.8);
        QCOMPARE(calendar.rightDot.right(), 40 - 4.8);
        const Geometry::Drive drive = Geometry::drive(wide);
        QCOMPARE(drive.top.first(), QPointF(20, 2));
        QCOMPARE(drive.right.last(), QPointF(37.6, 18));
        const Geometry::Page page = Geometry::page(wide);
        QCOMPARE(page.frame, QRectF((40 - 31.2) / 2, (20 - 18.4) / 2, 31.2, 18.4));
        // The Docs lines start 0.505 of the page down once they are over a
        // point thick.
        const QList<QRectF> lines = Geometry::docsLines(QRectF(0, 0, 100, 100));
        QCOMPARE(lines.size(), 3);
        QVERIFY(std::abs(lines.first().top() - 50.5) < 1e-9);
        QCOMPARE(lines.last().width(), 36.0);
    }

    void thinLinesStayAPointWide()
    {
        const QRectF tiny(0, 0, 8, 8);
        for (const QRectF &line : Geometry::docsLines(Geometry::page(tiny).frame))
            QCOMPARE(line.height(), 1.0);
        const QList<QRectF> grid = Geometry::sheetsGrid(Geometry::page(tiny).frame);
        QCOMPARE(grid.size(), 4);
        QCOMPARE(grid[0].height(), 1.0);
        QCOMPARE(grid[2].width(), 1.0);
        QCOMPARE(Geometry::Drive::seamWidth, 1.2);
    }
};

QTEST_MAIN(AppIconsTest)
#include "AppIconsTest.moc"
