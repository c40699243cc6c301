#include "Tessaline/Conversation/Widgets/DraftTyping.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace Tessaline {

namespace {

TypingPlan planOf(qsizetype characters, double spread, double perCharacter)
{
    TypingPlan plan;
    plan.characters = characters;
    plan.steps = std::min<qsizetype>(characters, 60);
    if (plan.steps == 0)
        return plan;
    plan.chunk = std::max<qsizetype>(1, (characters + plan.steps - 1) / plan.steps);
    plan.delay = seconds(std::min(spread / double(plan.steps), perCharacter * double(plan.chunk)));
    return plan;
}

} // namespace

TypingPlan TypingPlan::typing(qsizetype characters)
{
    return planOf(characters, 0.5, 0.013);
}

TypingPlan TypingPlan::reveal(qsizetype characters)
{
    return planOf(characters, 1.8, 0.03);
}

QStringList DraftTyping::characters(const QString &text)
{
    QStringList out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to > from)
            out << text.mid(from, to - from);
        from = to;
    }
    return out;
}

DraftTyping::DraftTyping(Style style, QList<Field> fields, Clock *clock, std::function<bool()> reduceMotion,
                         QObject *parent)
    : QObject(parent), m_style(style), m_fields(std::move(fields)), m_clock(clock),
      m_reduceMotion(std::move(reduceMotion))
{
}

TypingPlan DraftTyping::planFor(qsizetype characters) const
{
    return m_style == Style::typing ? TypingPlan::typing(characters) : TypingPlan::reveal(characters);
}

void DraftTyping::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged();
}

void DraftTyping::start()
{
    if (m_finished || m_running)
        return;
    m_field = 0;
    m_inField = false;
    if (!m_clock) {
        for (const Field &field : std::as_const(m_fields))
            if (!field.target.isEmpty())
                field.write(field.target);
        finish();
        return;
    }
    setRunning(true);
    m_wait = m_clock->schedule(pause, [this] { typeNext(); }, this);
}

void DraftTyping::cancel()
{
    if (!m_running)
        return;
    m_wait.cancel();
    if (m_style == Style::reveal) {
        // Left where it is; the next start begins again.
        m_inField = false;
        setRunning(false);
        return;
    }
    // The field being typed keeps the user's text if they changed it.
    if (m_inField) {
        const Field &field = m_fields.at(m_field);
        if (field.read() == m_typed)
            field.write(field.target);
        m_inField = false;
        ++m_field;
    }
    for (; m_field < m_fields.size(); ++m_field)
        if (!m_fields.at(m_field).target.isEmpty())
            m_fields.at(m_field).write(m_fields.at(m_field).target);
    finish();
}

void DraftTyping::typeNext()
{
    while (m_field < m_fields.size()) {
        const Field &field = m_fields.at(m_field);
        if (!m_inField) {
            if (field.target.isEmpty()) {
                ++m_field;
                continue;
            }
            if (m_reduceMotion && m_reduceMotion()) {
                field.write(field.target);
                ++m_field;
                continue;
            }
            m_chars = characters(field.target);
            m_plan = planFor(m_chars.size());
            m_at = 0;
            m_typed.clear();
            m_inField = true;
        }
        const qsizetype take = std::min(m_plan.chunk, m_chars.size() - m_at);
        for (qsizetype i = 0; i < take; ++i)
            m_typed += m_chars.at(m_at + i);
        m_at += take;
        field.write(m_typed);
        m_wait = m_clock ? m_clock->schedule(m_plan.delay, [this] { afterStep(); }, this) : ScheduledWork();
        if (!m_clock)
            afterStep();
        return;
    }
    finish();
}

void DraftTyping::afterStep()
{
    const Field &field = m_fields.at(m_field);
    // The user changed the field: it keeps their text.
    if (field.read() != m_typed) {
        endField();
    } else if (m_at >= m_chars.size()) {
        if (field.read() != field.target)
            field.write(field.target);
        endField();
    }
    typeNext();
}

void DraftTyping::endField()
{
    m_inField = false;
    ++m_field;
}

void DraftTyping::finish()
{
    m_inField = false;
    m_finished = true;
    setRunning(false);
    Q_EMIT finished();
}

} // namespace Tessaline
