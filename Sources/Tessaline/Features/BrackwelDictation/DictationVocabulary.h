#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace Tessaline {

class Preferences;

// A word or phrase the recogniser should expect (a name, jargon).
struct PersonalDictionaryTerm
{
    QUuid id = QUuid::createUuid();
    QString phrase;

    // An object with "id" and "phrase"; every key required.
    [[nodiscard]] static std::optional<PersonalDictionaryTerm> fromJson(const QJsonValue &value);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const PersonalDictionaryTerm &, const PersonalDictionaryTerm &) = default;
};

// What the user says and what is written instead.
struct DictationReplacement
{
    QUuid id = QUuid::createUuid();
    QString spoken;
    QString written;

    // An object with "id", "spoken" and "written"; every key required.
    [[nodiscard]] static std::optional<DictationReplacement> fromJson(const QJsonValue &value);
    [[nodiscard]] QJsonObject toJson() const;
    friend bool operator==(const DictationReplacement &, const DictationReplacement &) = default;
};

// The user's two dictation lists, each stored as one JSON array under its
// key (ids as upper-case UUID text), and what dictation does with them.
// Reads and writes go through the main thread's preferences.
class DictationVocabulary
{
public:
    DictationVocabulary() = delete;

    static inline const QString personalDictionaryKey = QStringLiteral("Tessaline.personalDictionary");
    static inline const QString replacementsKey = QStringLiteral("Tessaline.dictationReplacements");
    // At most this many hints go to the recogniser.
    static constexpr qsizetype contextualStringLimit = 100;

    // The list stored under `key`; nothing when none is stored or when it
    // does not decode as a whole (one malformed element spoils the list).
    template<typename Element>
    [[nodiscard]] static std::optional<std::vector<Element>> decode(const QString &key, const Preferences &defaults);
    // Stores the whole list under `key`, replacing what was there.
    template<typename Element>
    static void encode(const std::vector<Element> &list, const QString &key, Preferences &defaults);

    // The text with every replacement made, whole words only and regardless
    // of case, longer spoken forms first; the written form goes in exactly
    // as stored. The first form reads the stored replacements.
    [[nodiscard]] static QString applyReplacements(const QString &text, const Preferences &defaults);
    [[nodiscard]] static QString applyReplacements(const QString &text,
                                                   const std::vector<DictationReplacement> &replacements);

    // The recogniser's hints: every phrase, then each replacement's spoken
    // and written form, trimmed, without blanks and without repeats (case
    // and accents aside), at most contextualStringLimit of them.
    [[nodiscard]] static QStringList contextualStrings(const Preferences &defaults);

    // Upper-case UUID text, as the stored lists carry their ids.
    [[nodiscard]] static QString uuidText(const QUuid &id);
    // A UUID from its 36-character text in either case; nothing for any
    // other text.
    [[nodiscard]] static std::optional<QUuid> uuidFromText(const QString &text);
};

} // namespace Tessaline
