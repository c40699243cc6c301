#include "Tessaline/Features/Notetaker/MeetingNotesWriter.h"

#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/BrackwelDictation/BrackwelAgent.h"

#include <QRegularExpression>

namespace Tessaline::MeetingNotesWriter {

const QString notesInstructionText = QStringList{
    QStringLiteral("Write meeting notes from the meeting transcript in selected_text. Lines marked \"You\" are the "
                   "person taking notes; \"Others\" are the other participants. Use only what was said. Write in the "
                   "transcript's language. Reply in exactly this plain-text format, with these five headings in "
                   "English and nothing else:"),
    QStringLiteral("TITLE: a short meeting title of at most eight words"),
    QStringLiteral("SUMMARY: two to four sentences on what the meeting covered and concluded"),
    QStringLiteral("DECISIONS:"),
    QStringLiteral("- one decision per line"),
    QStringLiteral("ACTION ITEMS:"),
    QStringLiteral("- one next step per line, with its owner and deadline when they were said"),
    QStringLiteral("KEY DATES:"),
    QStringLiteral("- one date, deadline, or scheduled event per line"),
    QStringLiteral("Write \"- None\" under a heading with nothing to list.")}.join(QLatin1Char('\n'));
const QString vocabularyAddition =
    QStringLiteral("\nThe transcript may mishear these names and terms; spell them exactly like this: ");
const QString condenseInstruction = QStringLiteral(
    "selected_text is one part of a longer meeting transcript. Condense it into dense notes that keep every topic, "
    "decision, number, name, owner, deadline, and date. Plain text, no headings.");
const QString askInstruction = QStringLiteral(
    "Answer the question below using only the meeting transcript and notes in selected_text. Lines marked \"You\" "
    "are the person asking; \"Others\" are the other participants. Answer in plain text in at most five short "
    "sentences or bullet points. If the meeting doesn't say, reply that it wasn't mentioned.\nQuestion: ");
const QString catchUpInstruction = QStringLiteral(
    "The person taking these notes looked away from the meeting. selected_text is what was said in the last few "
    "minutes. Catch them up in at most four short bullet points: what was discussed, anything decided, and anything "
    "asked of them (\"You\"). Plain text.");

namespace {

enum class Section { none, title, summary, decisions, actions, dates };

QString lastCharacters(const QString &text, qsizetype count)
{
    const qsizetype total = Characters::count(text);
    if (total <= count)
        return text;
    return text.mid(Characters::prefix(text, total - count).size());
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimmedBy(const QString &text, const std::function<bool(QChar)> &drop)
{
    qsizetype first = 0, last = text.size();
    while (first < last && drop(text.at(first)))
        ++first;
    while (last > first && drop(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

QString stripMarker(const QString &item)
{
    // A numeric marker ("1.", "1)") counts only before white space or the
    // end, so an item such as "12.5% growth" keeps its number.
    static const QRegularExpression marker(QStringLiteral(R"(^([-•*]|\d+[.)](?=\s|$))\s*)"));
    QString rest = item;
    const QRegularExpressionMatch match = marker.match(rest);
    if (match.hasMatch())
        rest = rest.mid(match.capturedLength());
    return rest.trimmed();
}

QCoro::Task<std::expected<QString, QString>> composeCall(QString instruction, QString selectedText,
                                                         QPointer<AuthStore> auth, CancellationHandle cancel)
{
    auto pending = BrackwelAgent::compose(std::move(instruction), std::move(selectedText),
                                          DictationWritingStyle::standard, auth, composeTimeout, cancel);
    const auto composed = co_await pending;
    if (!composed)
        co_return std::unexpected(BrackwelAgent::describe(composed.error()));
    co_return *composed;
}

} // namespace

Compose compose(QPointer<AuthStore> auth)
{
    return [auth](QString instruction, QString selectedText, CancellationHandle cancel) {
        return composeCall(std::move(instruction), std::move(selectedText), auth, std::move(cancel));
    };
}

QString notesInstruction(const QStringList &vocabulary)
{
    QStringList terms;
    for (const QString &term : vocabulary) {
        const QString trimmed = term.trimmed();
        if (!trimmed.isEmpty())
            terms << trimmed;
    }
    if (terms.isEmpty())
        return notesInstructionText;
    return notesInstructionText + vocabularyAddition
        + Characters::prefix(terms.mid(0, vocabularyTermLimit).join(QStringLiteral(", ")), vocabularyTextLimit);
}

QStringList chunks(const QString &text, qsizetype limit)
{
    QStringList out;
    QString current;
    qsizetype currentLength = 0;
    for (const QString &whole : text.split(QLatin1Char('\n'))) {
        const QString line = Characters::prefix(whole, limit);
        const qsizetype length = Characters::count(line);
        if (!current.isEmpty() && currentLength + 1 + length > limit) {
            out << current;
            current.clear();
            currentLength = 0;
        }
        if (!current.isEmpty()) {
            current += QLatin1Char('\n');
            ++currentLength;
        }
        current += line;
        currentLength += length;
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

MeetingNotesDraft parse(const QString &reply)
{
    static const std::pair<QString, Section> headings[] = {
        {QStringLiteral("TITLE"), Section::title},          {QStringLiteral("SUMMARY"), Section::summary},
        {QStringLiteral("DECISIONS"), Section::decisions},  {QStringLiteral("ACTION ITEMS"), Section::actions},
        {QStringLiteral("NEXT STEPS"), Section::actions},   {QStringLiteral("KEY DATES"), Section::dates}};
    static const QStringList nothing{QStringLiteral("none"), QStringLiteral("none."), QStringLiteral("n/a"),
                                     QStringLiteral("nothing")};
    static const QRegularExpression newline(QStringLiteral("\r\n|[\n\r\u000B\u000C\u0085\u2028\u2029]"));
    MeetingNotesDraft draft;
    Section section = Section::none;
    QStringList loose, summary;
    const auto add = [&](const QString &raw) {
        const QString item = stripMarker(raw);
        if (item.isEmpty())
            return;
        switch (section) {
        case Section::none:
            loose << item;
            break;
        case Section::title:
            if (draft.title.isEmpty())
                draft.title = trimmedBy(item, [](QChar c) { return c == QLatin1Char('"'); });
            break;
        case Section::summary:
            summary << item;
            break;
        case Section::decisions:
        case Section::actions:
        case Section::dates:
            if (nothing.contains(item.toLower()))
                break;
            (section == Section::decisions ? draft.decisions
             : section == Section::actions ? draft.actionItems
                                           : draft.keyDates) << item;
            break;
        }
    };
    for (const QString &raw : reply.split(newline)) {
        QString line = trimmedBy(raw, isBlank);
        line = trimmedBy(line, [](QChar c) { return c == QLatin1Char('*') || c == QLatin1Char('#'); });
        line = trimmedBy(line, isBlank);
        if (line.isEmpty())
            continue;
        const QString upper = line.toUpper();
        bool matched = false;
        for (const auto &[heading, opens] : headings) {
            if (upper == heading || upper.startsWith(heading + QLatin1Char(':'))) {
                section = opens;
                qsizetype at = heading.size();
                while (at < line.size()
                       && (line.at(at) == QLatin1Char(':') || line.at(at) == QLatin1Char(' ') || line.at(at) == QLatin1Char('*')))
                    ++at;
                const QString rest = line.mid(at);
                if (!rest.isEmpty())
                    add(rest);
                matched = true;
                break;
            }
        }
        if (!matched)
            add(line);
    }
    draft.summary = (summary.isEmpty() ? loose : summary).join(QLatin1Char(' '));
    return draft;
}

QCoro::Task<std::expected<MeetingNotesDraft, MeetingWriterError>> write(QString transcript, QStringList vocabulary,
                                                                        Compose compose, CancellationHandle cancel)
{
    QString material = transcript;
    if (Characters::count(transcript) > materialLimit) {
        QStringList parts;
        const QStringList pieces = chunks(transcript, materialLimit);
        for (qsizetype index = 0; index < pieces.size(); ++index) {
            if (cancel.isCancelled())
                co_return std::unexpected(MeetingWriterError{{}, true});
            auto pending = compose(condenseInstruction, pieces.at(index), cancel);
            const auto condensed = co_await pending;
            if (cancel.isCancelled())
                co_return std::unexpected(MeetingWriterError{{}, true});
            if (!condensed)
                co_return std::unexpected(MeetingWriterError{condensed.error(), false});
            parts << QStringLiteral("Part ") + QString::number(index + 1) + QStringLiteral(":\n") + *condensed;
        }
        material = Characters::prefix(parts.join(QStringLiteral("\n\n")), materialLimit);
    }
    if (cancel.isCancelled())
        co_return std::unexpected(MeetingWriterError{{}, true});
    auto pending = compose(notesInstruction(vocabulary), material, cancel);
    const auto reply = co_await pending;
    if (cancel.isCancelled())
        co_return std::unexpected(MeetingWriterError{{}, true});
    if (!reply)
        co_return std::unexpected(MeetingWriterError{reply.error(), false});
    co_return parse(*reply);
}

QCoro::Task<std::expected<QString, MeetingWriterError>> ask(QString question, MeetingNote note, Compose compose,
                                                            CancellationHandle cancel)
{
    QString material;
    if (!note.summary.isEmpty())
        material = QStringLiteral("Notes:\n") + note.notesText() + QStringLiteral("\n\nTranscript:\n");
    material += lastCharacters(MeetingNote::transcript(note.lines), materialLimit);
    if (material.isEmpty())
        material = nothingSaidYet;
    auto pending = compose(askInstruction + Characters::prefix(question, questionLimit), material, cancel);
    const auto answer = co_await pending;
    if (cancel.isCancelled())
        co_return std::unexpected(MeetingWriterError{{}, true});
    if (!answer)
        co_return std::unexpected(MeetingWriterError{answer.error(), false});
    co_return *answer;
}

QCoro::Task<std::expected<QString, MeetingWriterError>> whatDidIMiss(MeetingNote note, QDateTime now, Compose compose,
                                                                     CancellationHandle cancel)
{
    const double elapsed = double(note.startedAt.msecsTo(now)) / 1000.0;
    QList<MeetingNote::Line> recent;
    for (const MeetingNote::Line &line : std::as_const(note.lines))
        if (line.offset >= elapsed - catchUpWindow)
            recent << line;
    if (recent.isEmpty())
        co_return nothingNew;
    auto pending = compose(catchUpInstruction, lastCharacters(MeetingNote::transcript(recent), materialLimit), cancel);
    const auto answer = co_await pending;
    if (cancel.isCancelled())
        co_return std::unexpected(MeetingWriterError{{}, true});
    if (!answer)
        co_return std::unexpected(MeetingWriterError{answer.error(), false});
    co_return *answer;
}

} // namespace Tessaline::MeetingNotesWriter
