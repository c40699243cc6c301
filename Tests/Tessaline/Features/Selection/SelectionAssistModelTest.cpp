// The selection assist's shared values: whether a selection gets the bar,
// the attachment a question carries, the compose instructions, the phase
// transitions and the phases' names in the log.
#include "Tessaline/Features/Selection/SelectedText.h"
#include "Tessaline/Features/Selection/SelectionAssistModel.h"

#include <QTest>

using namespace Tessaline;

Q_DECLARE_METATYPE(Tessaline::SelectionAssistPhase)

namespace {

SelectionAssistPhase rewritingIn(RewriteTone tone)
{
    return SelectionAssistPhase::working(SelectionAssistTask::rewrite(RewriteStyle::tone(tone)));
}

const SelectionAssistPhase summary = SelectionAssistPhase::working(SelectionAssistTask::summarizing());

} // namespace

class SelectionAssistModelTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void offersActions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("offers");
        QTest::newRow("two letters") << "ok" << false;
        QTest::newRow("one letter padded") << "   a \n" << false;
        QTest::newRow("punctuation only") << "?!…--" << false;
        QTest::newRow("three letters") << "hey" << true;
        QTest::newRow("three digits") << "123" << true;
        QTest::newRow("combining marks count as characters once") << "e\u0301e\u0301" << false;
        QTest::newRow("a bare link") << "  https://example.com/page  " << false;
        QTest::newRow("a bare domain") << "example.com" << false;
        QTest::newRow("a link and a word") << "https://example.com/page please" << true;
        QTest::newRow("a link covering part of the word") << "(example.com)" << true;
        QTest::newRow("a file name") << "budget.xlsx" << true;
        QTest::newRow("a sentence") << "Hello brave world" << true;
    }
    void offersActions()
    {
        QFETCH(QString, text);
        QFETCH(bool, offers);
        QCOMPARE(SelectionPolicy::offersActions(text), offers);
    }

    void attachment_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<QString>>("summary");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("filename");
        QTest::newRow("plain") << "Hallo Welt" << std::optional<QString>() << "Hallo Welt"
                               << "Text the user selected in Mail";
        QTest::newRow("with a summary") << "Hallo Welt" << std::optional<QString>(QStringLiteral("A greeting."))
                                        << "Summary shown to the user:\nA greeting.\n\nThe selected text it "
                                           "summarizes:\nHallo Welt"
                                        << "Text the user selected in Mail, with its summary";
        QTest::newRow("with an empty summary") << "x" << std::optional<QString>(QString())
                                               << "Summary shown to the user:\n\n\nThe selected text it summarizes:\nx"
                                               << "Text the user selected in Mail, with its summary";
    }
    void attachment()
    {
        QFETCH(QString, text);
        QFETCH(std::optional<QString>, summary);
        QFETCH(QString, content);
        QFETCH(QString, filename);
        const SelectedText selection{QUuid::createUuid(), text, QStringLiteral("Mail"), true, summary, nullptr};
        const Attachment attachment = selection.attachment();
        QCOMPARE(attachment.kind, Attachment::Kind::text);
        QCOMPARE(attachment.text, std::optional(content));
        QCOMPARE(attachment.filename, filename);
        QVERIFY(attachment.mediaType.isEmpty());
        QVERIFY(!attachment.base64);
        QCOMPARE(attachment.byteSize, content.toUtf8().size());
        QVERIFY(attachment.id != selection.attachment().id);
    }

    // Only the first 20,000 characters go along, counted as characters
    // (a two-unit emoji is one), and the size counts UTF-8 bytes.
    void aLongSelectionIsCutByCharacters()
    {
        const QString emoji = QStringLiteral("\U0001F600");
        QString text;
        for (int i = 0; i < 25000; ++i)
            text += emoji;
        const SelectedText selection{QUuid::createUuid(), text, QStringLiteral("Notes"), false,
                                     QStringLiteral("Faces."), nullptr};
        const Attachment attachment = selection.attachment();
        const QString preamble =
            QStringLiteral("Summary shown to the user:\nFaces.\n\nThe selected text it summarizes:\n");
        QVERIFY(attachment.text->startsWith(preamble));
        QCOMPARE(attachment.text->size() - preamble.size(), 20000 * 2);
        QCOMPARE(attachment.byteSize, preamble.toUtf8().size() + 20000 * 4);
    }

    void selectionsAreTheSameOnlyByTheirId()
    {
        const QUuid id = QUuid::createUuid();
        const SelectedText a{id, QStringLiteral("one"), QStringLiteral("A"), true, std::nullopt, nullptr};
        const SelectedText b{id, QStringLiteral("two"), QStringLiteral("B"), false, QStringLiteral("s"), nullptr};
        const SelectedText c{QUuid::createUuid(), QStringLiteral("one"), QStringLiteral("A"), true, std::nullopt,
                             nullptr};
        QVERIFY(a == b);
        QVERIFY(!(a == c));
    }

    void instructions()
    {
        QVERIFY(RewriteStyle::tone(RewriteTone::funny)
                    .instruction()
                    .startsWith(QStringLiteral("Rewrite the selected text so it is light and funny. Keep its meaning")));
        QVERIFY(RewriteStyle::tone(RewriteTone::bro).instruction().contains(QStringLiteral("(u, ur, rn, tbh")));
        const QString request(1500, QLatin1Char('r'));
        QCOMPARE(RewriteStyle::custom(request).instruction(),
                 QStringLiteral("Rewrite the selected text as the user asked: \"") + QString(1000, QLatin1Char('r'))
                     + QStringLiteral("\". Keep its meaning, facts, names, and language unless that request says "
                                      "otherwise. Answer with the rewritten text only."));
        const QString rejected(5000, QLatin1Char('x'));
        QCOMPARE(RewriteTones::againInstruction(RewriteTone::funny, rejected),
                 RewriteTones::instruction(RewriteTone::funny)
                     + QStringLiteral(" Make this version funnier than, and clearly different from, an earlier "
                                      "attempt the user did not like: \"")
                     + QString(4000, QLatin1Char('x')) + QLatin1Char('"'));
        QVERIFY(RewriteTones::againInstruction(RewriteTone::professional, QStringLiteral("a"))
                    .endsWith(QStringLiteral(" Make this version clearly different from an earlier attempt the user "
                                             "did not like: \"a\"")));
    }

    void tonesByRawValue()
    {
        QCOMPARE(RewriteTones::fromRawValue(QStringLiteral("bro")), std::optional(RewriteTone::bro));
        QCOMPARE(RewriteTones::fromRawValue(QStringLiteral("Bro")), std::nullopt);
        QCOMPARE(RewriteTones::fromRawValue(QString()), std::nullopt);
        QVERIFY(RewriteStyle::custom(QStringLiteral("a")) == RewriteStyle::custom(QStringLiteral("a")));
        QVERIFY(!(RewriteStyle::custom(QStringLiteral("a")) == RewriteStyle::custom(QStringLiteral("b"))));
    }

    void transitions_data()
    {
        QTest::addColumn<SelectionAssistPhase>("from");
        QTest::addColumn<SelectionAssistPhase>("to");
        QTest::addColumn<bool>("allowed");
        using P = SelectionAssistPhase;
        const P custom = P::working(SelectionAssistTask::rewrite(RewriteStyle::custom(QStringLiteral("shorter"))));
        QTest::newRow("hidden to actions") << P::hidden() << P::actions() << true;
        QTest::newRow("hidden to tones") << P::hidden() << P::rewriteOptions() << false;
        QTest::newRow("hidden to summary") << P::hidden() << summary << false;
        QTest::newRow("actions to summary") << P::actions() << summary << true;
        QTest::newRow("actions to rewrite") << P::actions() << rewritingIn(RewriteTone::bro) << false;
        QTest::newRow("actions to voice") << P::actions() << P::voiceRewrite() << false;
        QTest::newRow("tones to any rewrite") << P::rewriteOptions() << custom << true;
        QTest::newRow("tones to summary") << P::rewriteOptions() << summary << false;
        QTest::newRow("voice to rewrite") << P::voiceRewrite() << custom << true;
        QTest::newRow("voice to actions") << P::voiceRewrite() << P::actions() << false;
        QTest::newRow("voice to tones") << P::voiceRewrite() << P::rewriteOptions() << true;
        QTest::newRow("funny to bro") << rewritingIn(RewriteTone::funny) << rewritingIn(RewriteTone::bro) << false;
        QTest::newRow("bro to bro") << rewritingIn(RewriteTone::bro) << rewritingIn(RewriteTone::bro) << true;
        QTest::newRow("rewrite to failure") << rewritingIn(RewriteTone::bro) << P::failed(QStringLiteral("x")) << true;
        QTest::newRow("summary to actions") << summary << P::actions() << false;
        QTest::newRow("failure to the same") << P::failed(QStringLiteral("a")) << P::failed(QStringLiteral("a")) << true;
        QTest::newRow("failure to another") << P::failed(QStringLiteral("a")) << P::failed(QStringLiteral("b")) << false;
        QTest::newRow("failure to actions") << P::failed(QStringLiteral("a")) << P::actions() << true;
        QTest::newRow("anything to hidden") << custom << P::hidden() << true;
    }
    void transitions()
    {
        QFETCH(SelectionAssistPhase, from);
        QFETCH(SelectionAssistPhase, to);
        QFETCH(bool, allowed);
        QCOMPARE(SelectionAssistPhase::allows(from, to), allowed);
    }

    void logNames()
    {
        QCOMPARE(SelectionAssistPhase::hidden().description(), QStringLiteral("hidden"));
        QCOMPARE(SelectionAssistPhase::rewriteOptions().description(), QStringLiteral("rewriteOptions"));
        QCOMPARE(SelectionAssistPhase::failed(QStringLiteral("Oops.")).description(), QStringLiteral("failed"));
        QCOMPARE(summary.description(), QStringLiteral("working(summary)"));
        QCOMPARE(rewritingIn(RewriteTone::bro).description(), QStringLiteral("working(rewrite bro)"));
        QCOMPARE(SelectionAssistPhase::working(SelectionAssistTask::rewrite(RewriteStyle::custom(QStringLiteral("x"))))
                     .description(),
                 QStringLiteral("working(rewrite custom)"));
    }
};

QTEST_APPLESS_MAIN(SelectionAssistModelTest)
#include "SelectionAssistModelTest.moc"
