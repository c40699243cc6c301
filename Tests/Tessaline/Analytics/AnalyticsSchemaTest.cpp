#include "Tessaline/Analytics/AnalyticsSchema.h"

#include <QJsonDocument>
#include <QTest>

#include <limits>

using namespace Tessaline;

namespace {

using Input = QList<std::pair<AnalyticsField, AnalyticsValue>>;

AnalyticsProperties dictionary(const Input &input)
{
    AnalyticsProperties properties;
    for (const auto &[field, value] : input)
        properties.insert(field, value);
    return properties;
}

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

const QUuid operation = QUuid::fromString(QStringLiteral("{6F9619FF-8B86-D011-B42D-00CF4FC964FF}"));

} // namespace

class AnalyticsSchemaTest : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fieldKeys_data()
    {
        QTest::addColumn<AnalyticsField>("field");
        QTest::addColumn<QString>("key");
        QTest::newRow("feature") << AnalyticsField::feature << "feature";
        QTest::newRow("outcome") << AnalyticsField::outcome << "outcome";
        QTest::newRow("entry") << AnalyticsField::entry << "entry";
        QTest::newRow("provider") << AnalyticsField::provider << "provider";
        QTest::newRow("surface") << AnalyticsField::surface << "surface";
        QTest::newRow("step") << AnalyticsField::step << "step";
        QTest::newRow("preset") << AnalyticsField::preset << "preset";
        QTest::newRow("permission") << AnalyticsField::permission << "permission";
        QTest::newRow("action") << AnalyticsField::action << "action";
        QTest::newRow("transport") << AnalyticsField::transport << "transport";
        QTest::newRow("recognizer") << AnalyticsField::recognizer << "recognizer";
        QTest::newRow("cleanup") << AnalyticsField::cleanup << "cleanup";
        QTest::newRow("stopReason") << AnalyticsField::stopReason << "stop_reason";
        QTest::newRow("words") << AnalyticsField::words << "word_count";
        QTest::newRow("duration") << AnalyticsField::duration << "duration_seconds";
        QTest::newRow("latency") << AnalyticsField::latency << "latency_ms";
        QTest::newRow("operation") << AnalyticsField::operation << "operation_id";
        QTest::newRow("selection") << AnalyticsField::selection << "has_selection";
        QTest::newRow("replay") << AnalyticsField::replay << "replay";
        QTest::newRow("recentInteraction") << AnalyticsField::recentInteraction << "recent_interaction";
    }

    // Each field has its key, and the key leads back to the field.
    void fieldKeys()
    {
        QFETCH(AnalyticsField, field);
        QFETCH(QString, key);
        QCOMPARE(rawValue(field), key);
        QCOMPARE(analyticsField(key), std::optional(field));
    }

    void unknownKeysHaveNoField_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << "";
        QTest::newRow("case name instead of key") << "stopReason";
        QTest::newRow("other case") << "Outcome";
        QTest::newRow("super property") << "installation_id";
    }

    void unknownKeysHaveNoField()
    {
        QFETCH(QString, key);
        QCOMPARE(analyticsField(key), std::nullopt);
    }

    void allowedValues_data()
    {
        QTest::addColumn<AnalyticsField>("field");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("A feature") << AnalyticsField::feature
                                   << QStringList{"dictation", "agent", "assistant", "meeting", "email", "morning"};
        QTest::newRow("B outcome") << AnalyticsField::outcome
                                   << QStringList{"shown",     "dismissed", "expired",  "action",   "started",
                                                  "complete",  "completed", "failed",   "cancelled", "inserted",
                                                  "fallback",  "copied",    "granted",  "denied",    "unknown",
                                                  "available", "up_to_date"};
        QTest::newRow("C entry") << AnalyticsField::entry
                                 << QStringList{"interactive", "automatic", "settings", "onboarding", "voice",
                                                "keyboard",    "launch",    "timer",    "wake",       "unlock"};
        QTest::newRow("D provider") << AnalyticsField::provider
                                    << QStringList{"google",   "slack",       "notion",     "todoist",
                                                   "linear",   "github",      "obsidian",   "gemini_live",
                                                   "gemini_tts", "apple",     "applenotes", "applecalendar"};
        QTest::newRow("E surface") << AnalyticsField::surface
                                   << QStringList{"notch", "settings", "onboarding", "background"};
        QTest::newRow("F step") << AnalyticsField::step
                                << QStringList{"welcome",          "name",           "occupation",     "musicPreference",
                                               "sportsPreference", "language",       "access",         "assistantHotkey",
                                               "email",            "calendar",       "assistantDemo",  "screenAccess",
                                               "pointAndAsk",      "appConnections", "brackwelIntro",  "brackwelHotkey",
                                               "brackwelPractice", "speed",          "selectionRewrite", "screenGuide"};
        QTest::newRow("G preset") << AnalyticsField::preset << QStringList{"preset-1", "preset-2"};
        QTest::newRow("H permission") << AnalyticsField::permission
                                      << QStringList{"microphone",      "speech",   "inputMonitoring", "accessibility",
                                                     "screenRecording", "calendar", "files"};
        QTest::newRow("I action") << AnalyticsField::action << QStringList{"copy", "search", "open", "confirm", "insert"};
        QTest::newRow("J transport") << AnalyticsField::transport << QStringList{"stdio"};
        QTest::newRow("K recognizer") << AnalyticsField::recognizer << QStringList{"parakeet", "parakeet_tdt", "apple"};
        QTest::newRow("L cleanup") << AnalyticsField::cleanup << QStringList{"qwen_local"};
        QTest::newRow("M stop_reason") << AnalyticsField::stopReason << QStringList{"auto", "key", "escape"};
    }

    // The lists hold exactly these words, and every one of them passes.
    void allowedValues()
    {
        QFETCH(AnalyticsField, field);
        QFETCH(QStringList, words);
        const auto allowed = AnalyticsSchema::allowedValues(field);
        QVERIFY(allowed);
        QCOMPARE(*allowed, QSet<QString>(words.cbegin(), words.cend()));
        for (const QString &word : std::as_const(words))
            QCOMPARE(AnalyticsSchema::properties({{field, AnalyticsValue::category(word)}}),
                     (QJsonObject{{rawValue(field), word}}));
    }

    void properties_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("expected");
        const auto category = [](const char *word) { return AnalyticsValue::category(QString::fromUtf8(word)); };
        const auto number = AnalyticsValue::number;
        const double infinity = std::numeric_limits<double>::infinity();

        QTest::newRow("nothing") << Input{} << "{}";
        QTest::newRow("case matters") << Input{{AnalyticsField::outcome, category("Completed")}} << "{}";
        QTest::newRow("listed word") << Input{{AnalyticsField::outcome, category("completed")}}
                                     << R"({"outcome":"completed"})";
        QTest::newRow("no trimming") << Input{{AnalyticsField::outcome, category("completed ")}} << "{}";
        QTest::newRow("up_to_date on outcome") << Input{{AnalyticsField::outcome, category("up_to_date")}}
                                               << R"({"outcome":"up_to_date"})";
        QTest::newRow("a spoken answer's complete on outcome")
            << Input{{AnalyticsField::outcome, category("complete")}} << R"({"outcome":"complete"})";
        QTest::newRow("another list's word") << Input{{AnalyticsField::entry, category("available")}} << "{}";
        QTest::newRow("unlisted action keeps the feature")
            << Input{{AnalyticsField::feature, category("agent")}, {AnalyticsField::action, category("rewrite_again")}}
            << R"({"feature":"agent"})";
        QTest::newRow("stage on step") << Input{{AnalyticsField::step, category("screenGuide")}}
                                       << R"({"step":"screenGuide"})";
        QTest::newRow("stage on surface") << Input{{AnalyticsField::surface, category("screenGuide")}} << "{}";
        QTest::newRow("category on a number field") << Input{{AnalyticsField::words, category("12")}} << "{}";
        QTest::newRow("category on operation") << Input{{AnalyticsField::operation, category("completed")}} << "{}";

        QTest::newRow("latency 0") << Input{{AnalyticsField::latency, number(0)}} << R"({"latency_ms":0})";
        QTest::newRow("latency at the limit") << Input{{AnalyticsField::latency, number(86'400'000)}}
                                              << R"({"latency_ms":86400000})";
        QTest::newRow("latency above the limit") << Input{{AnalyticsField::latency, number(86'400'000.5)}} << "{}";
        QTest::newRow("negative") << Input{{AnalyticsField::latency, number(-1)}} << "{}";
        QTest::newRow("negative zero") << Input{{AnalyticsField::duration, number(-0.0)}}
                                       << R"({"duration_seconds":0})";
        QTest::newRow("infinity") << Input{{AnalyticsField::latency, number(infinity)}} << "{}";
        QTest::newRow("NaN") << Input{{AnalyticsField::latency, number(std::numeric_limits<double>::quiet_NaN())}}
                             << "{}";
        QTest::newRow("fraction kept") << Input{{AnalyticsField::duration, number(2.25)}}
                                       << R"({"duration_seconds":2.25})";
        QTest::newRow("word count") << Input{{AnalyticsField::words, number(12)}} << R"({"word_count":12})";
        QTest::newRow("number on outcome") << Input{{AnalyticsField::outcome, number(1)}} << "{}";

        QTest::newRow("replay true") << Input{{AnalyticsField::replay, AnalyticsValue::flag(true)}}
                                     << R"({"replay":true})";
        QTest::newRow("selection false") << Input{{AnalyticsField::selection, AnalyticsValue::flag(false)}}
                                         << R"({"has_selection":false})";
        QTest::newRow("recent interaction") << Input{{AnalyticsField::recentInteraction, AnalyticsValue::flag(true)}}
                                            << R"({"recent_interaction":true})";
        QTest::newRow("flag on feature") << Input{{AnalyticsField::feature, AnalyticsValue::flag(true)}} << "{}";

        QTest::newRow("operation id in lower case") << Input{{AnalyticsField::operation, AnalyticsValue::id(operation)}}
                                                    << R"({"operation_id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff"})";
        QTest::newRow("id on another field") << Input{{AnalyticsField::feature, AnalyticsValue::id(operation)}} << "{}";
        QTest::newRow("mixed survivors")
            << Input{{AnalyticsField::feature, category("dictation")},
                     {AnalyticsField::operation, AnalyticsValue::id(operation)},
                     {AnalyticsField::words, number(7)},
                     {AnalyticsField::recognizer, category("whisper")},
                     {AnalyticsField::cleanup, category("qwen_local")}}
            << R"({"cleanup":"qwen_local","feature":"dictation","operation_id":"6f9619ff-8b86-d011-b42d-00cf4fc964ff","word_count":7})";
    }

    void properties()
    {
        QFETCH(Input, input);
        QFETCH(QString, expected);
        QCOMPARE(json(AnalyticsSchema::properties(dictionary(input))), expected);
    }
};

QTEST_GUILESS_MAIN(AnalyticsSchemaTest)
#include "AnalyticsSchemaTest.moc"
