#include "LogCapture.h"
#include "QmlRenderHarness.h"
#include "Tessaline/Kit/Fonts.h"
#include "Tessaline/Kit/SymbolLayers.h"
#include "Tessaline/Kit/Symbols.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QScreen>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tessaline_KitPlugin)

using namespace Tessaline;

class KitTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QCOMPARE(Fonts::ensureLoaded(), QStringList()); }

    void familiesAreInstalled()
    {
        for (const QString &family :
             {Fonts::defaultFamily(), Fonts::roundedFamily(), Fonts::monoFamily(), Fonts::symbolFamily()})
            QVERIFY2(QFontDatabase::families().contains(family), qPrintable(family));
    }

    void everySymbolResolvesToADrawnGlyph()
    {
        const QRawFont symbols = QRawFont::fromFont(QFont(Symbols::family()));
        QVERIFY(symbols.isValid());
        QCOMPARE(symbols.familyName(), Symbols::family());
        for (const QString &name : Symbols::symbolNames()) {
            const QString glyph = Symbols::glyph(name);
            QVERIFY2(!glyph.isEmpty(), qPrintable(name));
            QVERIFY2(symbols.supportsCharacter(glyph.toUcs4().first()), qPrintable(name));
        }
        // The two-colour symbols: every layer a glyph the font draws, and
        // at least one layer in the primary colour.
        QVERIFY(!SymbolLayers::symbolNames().isEmpty());
        for (const QString &name : SymbolLayers::symbolNames()) {
            const QList<SymbolLayer> layers = SymbolLayers::layers(name);
            QVERIFY2(!layers.isEmpty() && layers.size() <= 2, qPrintable(name));
            QVERIFY2(std::ranges::any_of(layers, [](const SymbolLayer &layer) { return !layer.secondary; }),
                     qPrintable(name));
            for (const SymbolLayer &layer : layers) {
                const std::optional<char32_t> point = Symbols::codePoint(layer.material);
                QVERIFY2(point && symbols.supportsCharacter(*point), qPrintable(name + " " + layer.material));
            }
        }
        QVERIFY(SymbolLayers::layers(QStringLiteral("no.such.symbol")).isEmpty());
    }

    void aTwoColourSymbolDrawsBothColours()
    {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            SymbolLayers::draw(painter, QStringLiteral("cloud.sun"), QPointF(32, 32), 44, Qt::white, Qt::red);
        }
        int white = 0;
        int red = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const QColor c = image.pixelColor(x, y);
                white += c.alpha() == 255 && c.green() == 255;
                red += c.alpha() == 255 && c.red() == 255 && c.green() == 0;
            }
        // The cloud in front, the sun peeking out behind it.
        QVERIFY2(white > 300 && red > 40, qPrintable(QStringLiteral("%1 %2").arg(white).arg(red)));
    }

    void unknownSymbolIsEmptyAndWarnsOnce()
    {
        Testing::LogCapture capture;
        QCOMPARE(Symbols::glyph(QStringLiteral("no.such.symbol")), QString());
        QCOMPARE(Symbols::glyph(QStringLiteral("no.such.symbol")), QString());
        QCOMPARE(capture.linesIn(QStringLiteral("com.marrowfinches.tessaline.Symbols")).size(), 1);
    }

    void fontCodePointTableIsComplete()
    {
        QCOMPARE(Symbols::codePoint(QStringLiteral("check")), char32_t(0xe5ca));
        QCOMPARE(Symbols::codePoint(QStringLiteral("settings")), char32_t(0xe8b8));
        QVERIFY(!Symbols::codePoint(QStringLiteral("gearshape")).has_value());
    }

    void fractionalSizesBecomePoints()
    {
        const double dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
        QCOMPARE(Fonts::points(13.5), 13.5 * 72.0 / dpi);
        const QFont font = Fonts::font(Fonts::defaultFamily(), 19.0);
        QCOMPARE(QFontInfo(font).pixelSize(), 19);
    }

    void viewsDrawSymbolsAndTextThroughTheKit()
    {
        Testing::QmlRenderHarness harness;
        QVERIFY2(harness.loadSource(R"(
            import QtQuick
            import Tessaline.Kit
            Rectangle {
                width: 120; height: 40; color: "black"
                Text {
                    objectName: "symbol"
                    x: 4; y: 4
                    font.family: Symbols.family
                    font.pointSize: Fonts.points(32)
                    color: "white"
                    text: Symbols.glyph("checkmark")
                }
                Text {
                    objectName: "label"
                    x: 50; y: 10
                    font.family: Fonts.defaultFamily
                    font.pointSize: Fonts.points(13.5)
                    color: "white"
                    text: "Tessaline"
                }
            })"),
                 qPrintable(harness.errors()));
        const QImage frame = harness.grab();
        Testing::QmlRenderHarness::savePng(frame, QStringLiteral("kit-symbols"));
        QCOMPARE(frame.size() / frame.devicePixelRatio(), QSize(120, 40));
        auto litPixels = [&](QRect area) {
            int lit = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    lit += qGray(frame.pixel(x, y)) > 128;
            return lit;
        };
        QVERIFY(litPixels(QRect(4, 4, 36, 32)) > 20);  // the check mark is drawn
        QCOMPARE(litPixels(QRect(0, 38, 120, 2)), 0); // the background is black
        QCOMPARE(harness.rootObject()->findChild<QObject *>("label")->property("font").value<QFont>().family(),
                 Fonts::defaultFamily());
    }
};

QTEST_MAIN(KitTest)
#include "KitTest.moc"
