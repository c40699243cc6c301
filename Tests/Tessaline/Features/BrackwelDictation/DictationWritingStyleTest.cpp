#include "Tessaline/Features/BrackwelDictation/DictationWritingStyle.h"

#include <QTest>

using namespace Tessaline;

Q_DECLARE_METATYPE(Tessaline::DictationWritingStyle)

class DictationWritingStyleTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // An identity is looked up whole after lower-casing and decides alone;
    // otherwise the name's keywords decide, chat before mail before notes
    // before literal, also inside longer words.
    void detection_data()
    {
        QTest::addColumn<QString>("identity");
        QTest::addColumn<QString>("name");
        QTest::addColumn<DictationWritingStyle>("style");
        const QString none; // absent
        QTest::newRow("Messages, mixed case") << "com.apple.MobileSMS" << none << DictationWritingStyle::chat;
        QTest::newRow("an exact identity wins over the name") << "com.apple.dt.Xcode" << "Release Notes"
                                                              << DictationWritingStyle::literal;
        QTest::newRow("teams2 exactly") << "com.microsoft.teams2" << none << DictationWritingStyle::chat;
        QTest::newRow("only the beginning of a listed id") << "com.microsoft.teams3" << none
                                                           << DictationWritingStyle::standard;
        QTest::newRow("Microsoft Teams by name") << "com.example.unlisted" << "Microsoft Teams"
                                                 << DictationWritingStyle::chat;
        QTest::newRow("Spark Mail") << none << "Spark Mail" << DictationWritingStyle::email;
        QTest::newRow("Visual Studio Code with an edition") << none << "Visual Studio Code - Insiders"
                                                            << DictationWritingStyle::literal;
        QTest::newRow("mail before notes") << none << "Mail and Notes" << DictationWritingStyle::email;
        QTest::newRow("chat before mail") << none << "Slack Mail Bridge" << DictationWritingStyle::chat;
        QTest::newRow("craft inside a word") << none << "Witchcraftery" << DictationWritingStyle::notes;
        QTest::newRow("warp at the start") << none << "Warpspeed" << DictationWritingStyle::literal;
        QTest::newRow("nothing") << none << none << DictationWritingStyle::standard;
        QTest::newRow("an empty name") << "org.example.unlisted" << "" << DictationWritingStyle::standard;
        // The desktop's own applications.
        QTest::newRow("GNOME Terminal") << "org.gnome.Terminal" << "Terminal" << DictationWritingStyle::literal;
        QTest::newRow("Konsole by class") << "konsole" << "Konsole" << DictationWritingStyle::literal;
        QTest::newRow("Evolution") << "org.gnome.Evolution" << "Evolution" << DictationWritingStyle::email;
        QTest::newRow("Thunderbird") << "thunderbird" << "Thunderbird" << DictationWritingStyle::email;
        QTest::newRow("Slack's window class") << "slack" << "Slack" << DictationWritingStyle::chat;
        QTest::newRow("Telegram's desktop id") << "org.telegram.desktop" << "Telegram Desktop"
                                               << DictationWritingStyle::chat;
        QTest::newRow("Obsidian from Flatpak") << "md.obsidian.Obsidian" << "Obsidian" << DictationWritingStyle::notes;
        QTest::newRow("VS Code's class") << "code" << "Visual Studio Code" << DictationWritingStyle::literal;
        QTest::newRow("Zed") << "dev.zed.Zed" << "Zed" << DictationWritingStyle::literal;
        QTest::newRow("a text editor") << "org.gnome.TextEditor" << "Text Editor" << DictationWritingStyle::standard;
    }
    void detection()
    {
        QFETCH(QString, identity);
        QFETCH(QString, name);
        QFETCH(DictationWritingStyle, style);
        const auto optional = [](const QString &text) { return text.isNull() ? std::nullopt : std::optional(text); };
        QCOMPARE(detectWritingStyle(optional(identity), optional(name)), style);
    }

    void rawValues()
    {
        QCOMPARE(dictationWritingStyle(QStringLiteral("email")), DictationWritingStyle::email);
        QCOMPARE(dictationWritingStyle(QStringLiteral("Email")), std::nullopt);
        QCOMPARE(dictationWritingStyle(QString()), std::nullopt);
        for (const DictationWritingStyle style : allDictationWritingStyles)
            QCOMPARE(dictationWritingStyle(rawValue(style)), style);
    }
};

QTEST_APPLESS_MAIN(DictationWritingStyleTest)
#include "DictationWritingStyleTest.moc"
