// The small rules of the desktop's text facilities: AT-SPI's code points
// against QString's UTF-16 units, the key bindings that mean Ctrl+V, the
// clipboard's meta targets and the terminals' window classes.
#include "Platform/Linux/AtspiAccessibility.h"
#include "Platform/Linux/QtPasteboard.h"
#include "Platform/SyntheticKeys.h"

#include <QTest>

using namespace Tessaline::Platform;

class DesktopTextTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void positionsConvert_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("codePoints");
        QTest::addColumn<int>("units");
        const QString emoji = QStringLiteral("a\U0001F600b");
        QTest::newRow("start") << emoji << 0 << 0;
        QTest::newRow("before the pair") << emoji << 1 << 1;
        QTest::newRow("after the pair") << emoji << 2 << 3;
        QTest::newRow("end") << emoji << 3 << 4;
        QTest::newRow("beyond the end is the end") << emoji << 9 << 4;
        QTest::newRow("plain text") << QStringLiteral("hello") << 3 << 3;
        QTest::newRow("two pairs") << QStringLiteral("\U0001F600\U0001F601x") << 2 << 4;
    }

    void positionsConvert()
    {
        QFETCH(QString, text);
        QFETCH(int, codePoints);
        QFETCH(int, units);
        QCOMPARE(AtspiAccessibility::utf16Offset(text, codePoints), qsizetype(units));
        QCOMPARE(AtspiAccessibility::codePointOffset(text, units), qsizetype(std::min<qsizetype>(codePoints, text.toUcs4().size())));
    }

    void aUnitInsideAPairCountsAsThePairsStart()
    {
        QCOMPARE(AtspiAccessibility::codePointOffset(QStringLiteral("a\U0001F600b"), 2), qsizetype(1));
    }

    void keyBindings_data()
    {
        QTest::addColumn<QString>("binding");
        QTest::addColumn<bool>("controlV");
        QTest::newRow("Qt") << QStringLiteral("Ctrl+V") << true;
        QTest::newRow("GTK accelerator") << QStringLiteral("<Control>v") << true;
        QTest::newRow("GTK's three parts") << QStringLiteral("P;<Alt>e:p;<Control>v") << true;
        QTest::newRow("primary") << QStringLiteral("<Primary>v") << true;
        QTest::newRow("with shift") << QStringLiteral("Ctrl+Shift+V") << false;
        QTest::newRow("another key") << QStringLiteral("Ctrl+C") << false;
        QTest::newRow("mnemonic only") << QStringLiteral("p") << false;
        QTest::newRow("none") << QString() << false;
    }

    void keyBindings()
    {
        QFETCH(QString, binding);
        QFETCH(bool, controlV);
        QCOMPARE(AtspiAccessibility::isControlV(binding), controlV);
    }

    void clipboardMetaTargets()
    {
        for (const char *meta : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"})
            QVERIFY(QtPasteboard::isMetaTarget(QString::fromLatin1(meta)));
        for (const char *content : {"text/plain", "text/html", "image/png", "UTF8_STRING", "application/x-tessaline-test"})
            QVERIFY(!QtPasteboard::isMetaTarget(QString::fromLatin1(content)));
    }

    void terminalsPasteWithShift()
    {
        for (const char *terminal : {"xterm", "gnome-terminal", "konsole", "xfce4-terminal", "kitty", "alacritty", "urxvt"})
            QCOMPARE(SyntheticKeys::pasteChord(QString::fromLatin1(terminal)), SyntheticKeys::Chord::terminalPaste);
        for (const char *other : {"firefox", "gedit", "org.gnome.texteditor", "", "XTerm"})
            QCOMPARE(SyntheticKeys::pasteChord(QString::fromLatin1(other)), SyntheticKeys::Chord::paste);
    }
};

QTEST_APPLESS_MAIN(DesktopTextTest)
#include "DesktopTextTest.moc"
