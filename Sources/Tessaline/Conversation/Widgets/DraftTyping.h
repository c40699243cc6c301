#pragma once

#include "Tessaline/Core/Clock.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

namespace Tessaline {

// How one text goes into its field: n user-perceived characters in at most
// 60 steps of `chunk` characters, `delay` apart.
struct TypingPlan
{
    qsizetype characters = 0;
    // min(n, 60).
    qsizetype steps = 0;
    // ceiling(n / steps), at least 1.
    qsizetype chunk = 1;
    // Typing in: min(0.5 / steps, 0.013 × chunk) s, so a field takes at
    // most half a second. A reply's reveal: min(1.8 / steps, 0.03 × chunk) s.
    Duration delay{};

    [[nodiscard]] static TypingPlan typing(qsizetype characters);
    [[nodiscard]] static TypingPlan reveal(qsizetype characters);
    // The number of chunks the text is shown in.
    [[nodiscard]] qsizetype chunks() const { return characters == 0 ? 0 : (characters + chunk - 1) / chunk; }

    friend bool operator==(const TypingPlan &, const TypingPlan &) = default;
};

// A draft card's typing-in: after a pause of 0.32 s it writes each proposed
// text into its field in turn, chunk by chunk on the clock. A field whose
// text is empty is left alone; with reduce motion (read as each field
// starts) a field is set whole; a field the user changed between two steps
// keeps the user's text and its typing ends. Without a clock every field is
// set whole at once.
//
// It runs once. Typing in, cancel() (the card left the screen) gives every
// remaining field its whole text and ends it; a reply's reveal stops where
// it is instead, and start() runs it again from the beginning. Main thread.
class DraftTyping : public QObject
{
    Q_OBJECT
public:
    static constexpr Duration pause = std::chrono::milliseconds(320);

    enum class Style { typing, reveal };

    struct Field
    {
        QString target;
        // The field as it is now, and a change of it.
        std::function<QString()> read;
        std::function<void(const QString &)> write;
    };

    // The user-perceived characters (grapheme clusters) of a text.
    [[nodiscard]] static QStringList characters(const QString &text);

    DraftTyping(Style style, QList<Field> fields, Clock *clock, std::function<bool()> reduceMotion,
                QObject *parent = nullptr);

    // Nothing once it has finished, or while it runs.
    void start();
    void cancel();

    [[nodiscard]] bool isRunning() const { return m_running; }
    [[nodiscard]] bool isFinished() const { return m_finished; }

Q_SIGNALS:
    void runningChanged();
    // Every field has its text (or the user's): reached once.
    void finished();

private:
    void typeNext();
    void afterStep();
    void endField();
    void finish();
    void setRunning(bool running);
    [[nodiscard]] TypingPlan planFor(qsizetype characters) const;

    Style m_style;
    QList<Field> m_fields;
    QPointer<Clock> m_clock;
    std::function<bool()> m_reduceMotion;
    bool m_running = false;
    bool m_finished = false;
    ScheduledWork m_wait;
    // The field being typed and how far.
    qsizetype m_field = 0;
    bool m_inField = false;
    QStringList m_chars;
    TypingPlan m_plan;
    qsizetype m_at = 0;
    QString m_typed;
};

} // namespace Tessaline
