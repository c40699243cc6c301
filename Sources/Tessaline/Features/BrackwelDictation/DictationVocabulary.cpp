#include "Tessaline/Features/BrackwelDictation/DictationVocabulary.h"

#include "Tessaline/Core/IcuText.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/TextPattern.h"

#include <QSet>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

namespace Tessaline {

namespace {

std::optional<QString> stringField(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Characters as the user sees them (extended grapheme clusters).
qsizetype graphemeCount(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return text.size();
    const icu::UnicodeString subject = toIcu(text);
    characters->setText(subject);
    qsizetype count = 0;
    for (int32_t boundary = characters->next(); boundary != icu::BreakIterator::DONE; boundary = characters->next())
        ++count;
    return count;
}

// The form two hints are compared in: case folded and without accents.
QString folded(const QString &text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *decomposition = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    icu::UnicodeString decomposed = decomposition->normalize(toIcu(text), status);
    if (U_FAILURE(status))
        return text.toCaseFolded();
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        i += U16_LENGTH(c);
    }
    bare.foldCase();
    return fromIcu(bare);
}

template<typename Element>
QJsonArray arrayOf(const std::vector<Element> &list)
{
    QJsonArray array;
    for (const Element &element : list)
        array.append(element.toJson());
    return array;
}

} // namespace

std::optional<PersonalDictionaryTerm> PersonalDictionaryTerm::fromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const std::optional<QString> id = stringField(object, QStringLiteral("id"));
    const std::optional<QString> phrase = stringField(object, QStringLiteral("phrase"));
    if (!value.isObject() || !id || !phrase)
        return std::nullopt;
    const std::optional<QUuid> uuid = DictationVocabulary::uuidFromText(*id);
    if (!uuid)
        return std::nullopt;
    return PersonalDictionaryTerm{*uuid, *phrase};
}

QJsonObject PersonalDictionaryTerm::toJson() const
{
    return {{QStringLiteral("id"), DictationVocabulary::uuidText(id)}, {QStringLiteral("phrase"), phrase}};
}

std::optional<DictationReplacement> DictationReplacement::fromJson(const QJsonValue &value)
{
    const QJsonObject object = value.toObject();
    const std::optional<QString> id = stringField(object, QStringLiteral("id"));
    const std::optional<QString> spoken = stringField(object, QStringLiteral("spoken"));
    const std::optional<QString> written = stringField(object, QStringLiteral("written"));
    if (!value.isObject() || !id || !spoken || !written)
        return std::nullopt;
    const std::optional<QUuid> uuid = DictationVocabulary::uuidFromText(*id);
    if (!uuid)
        return std::nullopt;
    return DictationReplacement{*uuid, *spoken, *written};
}

QJsonObject DictationReplacement::toJson() const
{
    return {{QStringLiteral("id"), DictationVocabulary::uuidText(id)},
            {QStringLiteral("spoken"), spoken},
            {QStringLiteral("written"), written}};
}

template<typename Element>
std::optional<std::vector<Element>> DictationVocabulary::decode(const QString &key, const Preferences &defaults)
{
    const std::optional<QJsonArray> array = defaults.arrayValue(key);
    if (!array)
        return std::nullopt;
    std::vector<Element> list;
    list.reserve(std::size_t(array->size()));
    for (const QJsonValue &value : *array) {
        std::optional<Element> element = Element::fromJson(value);
        if (!element)
            return std::nullopt;
        list.push_back(std::move(*element));
    }
    return list;
}

template<typename Element>
void DictationVocabulary::encode(const std::vector<Element> &list, const QString &key, Preferences &defaults)
{
    defaults.setValue(key, arrayOf(list));
}

template std::optional<std::vector<PersonalDictionaryTerm>>
DictationVocabulary::decode<PersonalDictionaryTerm>(const QString &, const Preferences &);
template std::optional<std::vector<DictationReplacement>>
DictationVocabulary::decode<DictationReplacement>(const QString &, const Preferences &);
template void DictationVocabulary::encode<PersonalDictionaryTerm>(const std::vector<PersonalDictionaryTerm> &,
                                                                  const QString &, Preferences &);
template void DictationVocabulary::encode<DictationReplacement>(const std::vector<DictationReplacement> &,
                                                                const QString &, Preferences &);

QString DictationVocabulary::applyReplacements(const QString &text, const Preferences &defaults)
{
    return applyReplacements(text, decode<DictationReplacement>(replacementsKey, defaults).value_or(
                                       std::vector<DictationReplacement>{}));
}

QString DictationVocabulary::applyReplacements(const QString &text,
                                               const std::vector<DictationReplacement> &replacements)
{
    struct Entry
    {
        QString spoken;
        QString written;
        qsizetype characters;
    };
    std::vector<Entry> entries;
    for (const DictationReplacement &replacement : replacements) {
        QString spoken = replacement.spoken.trimmed();
        QString written = replacement.written.trimmed();
        if (spoken.isEmpty() || written.isEmpty())
            continue;
        const qsizetype characters = graphemeCount(spoken);
        entries.push_back({std::move(spoken), std::move(written), characters});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.characters > b.characters; });

    QString result = text;
    for (const Entry &entry : entries) {
        // A letter, a number or "_" on either side would make it part of a
        // longer word.
        const TextPattern pattern(QStringLiteral(R"((?<![\p{L}\p{N}_]))") + TextPattern::escaped(entry.spoken)
                                      + QStringLiteral(R"((?![\p{L}\p{N}_]))"),
                                  TextPattern::Options::caseInsensitive);
        if (!pattern.isValid())
            continue;
        result = pattern.replacingMatches(result, entry.written);
    }
    return result;
}

QStringList DictationVocabulary::contextualStrings(const Preferences &defaults)
{
    QStringList candidates;
    for (const PersonalDictionaryTerm &term :
         decode<PersonalDictionaryTerm>(personalDictionaryKey, defaults).value_or(std::vector<PersonalDictionaryTerm>{}))
        candidates << term.phrase;
    for (const DictationReplacement &replacement :
         decode<DictationReplacement>(replacementsKey, defaults).value_or(std::vector<DictationReplacement>{}))
        candidates << replacement.spoken << replacement.written;

    QStringList kept;
    QSet<QString> seen;
    for (const QString &candidate : std::as_const(candidates)) {
        const QString trimmed = candidate.trimmed();
        if (trimmed.isEmpty())
            continue;
        const QString key = folded(trimmed);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        kept << trimmed;
        if (kept.size() == contextualStringLimit)
            break;
    }
    return kept;
}

QString DictationVocabulary::uuidText(const QUuid &id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> DictationVocabulary::uuidFromText(const QString &text)
{
    // 8-4-4-4-12 hexadecimal digits, nothing around them.
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (dash ? c != u'-' : !hex)
            return std::nullopt;
    }
    return QUuid::fromString(text);
}

} // namespace Tessaline
