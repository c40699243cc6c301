#include "Tessaline/Features/Proactive/ProactiveCardText.h"

#include "Tessaline/Kit/DigitText.h"
#include "Tessaline/Kit/Fonts.h"

#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tessaline {

QFont CardFont::font() const
{
    switch (design) {
    case Design::rounded:
        return Fonts::font(Fonts::roundedFamily(), size, weight);
    case Design::mono:
        return Fonts::font(Fonts::monoFamily(), size, weight);
    case Design::standard:
        break;
    }
    return Fonts::font(Fonts::defaultFamily(), size, weight);
}

namespace {

class FontMetricsMeasure final : public CardTextMeasure
{
public:
    double lineHeight(const CardFont &font) const override { return std::ceil(TextMeasurer::lineHeight(font.font())); }

    double height(const QString &text, const CardFont &cardFont, double width, double lineSpacing) const override
    {
        const QFont font = cardFont.font();
        QString laidOut = text;
        laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(laidOut, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        double y = 0;
        int lines = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (lines > 0)
                y += lineSpacing;
            line.setPosition(QPointF(0, y));
            y += line.height() + std::max(0.0, line.leading());
            ++lines;
        }
        layout.endLayout();
        if (lines == 0)
            return lineHeight(cardFont);
        return std::ceil(y);
    }
};

CardFont system(double size, QFont::Weight weight = QFont::Normal)
{
    return CardFont{size, weight, CardFont::Design::standard};
}

// The measured height of `text` at `width`, at least one line and at most `lines` lines.
double lines(const CardTextMeasure &measure, const QString &text, const CardFont &font, double width, int lines)
{
    const double line = measure.lineHeight(font);
    return std::clamp(measure.height(text, font, width), line, lines * line);
}

} // namespace

std::shared_ptr<CardTextMeasure> CardTextMeasure::fontMetrics()
{
    return std::make_shared<FontMetricsMeasure>();
}

namespace ProactiveCardText {

QString promptTitle(const State &state)
{
    if (!state.card)
        return {};
    const ProactiveCandidate &card = *state.card;
    if (card.kind == ProactiveKind::email) {
        if (card.mails.size() < 2)
            return QStringLiteral("New email");
        return QString::number(card.mails.size()) + QStringLiteral(" new emails");
    }
    return card.title;
}

QString promptDetail(const State &state)
{
    if (!state.card)
        return {};
    const ProactiveCandidate &card = *state.card;
    if (card.kind == ProactiveKind::email && card.mails.size() == 1) {
        const ProactiveMail &mail = card.mails.first();
        const QString subject = mail.subject.isEmpty() ? QStringLiteral("A quick summary is ready.") : mail.subject;
        return mail.name() + QStringLiteral(" \u00B7 ") + subject;
    }
    return card.detail;
}

QString primaryTitle(const State &state)
{
    return state.card ? state.card->action() : QString();
}

CardFont summaryFont(double responseFontSize, const QString &responseFont)
{
    const double size = responseFontSize > 0 ? std::clamp(responseFontSize, 13.0, 17.0) : 13.0;
    CardFont font = system(size);
    if (responseFont == QLatin1String("mono"))
        font.design = CardFont::Design::mono;
    else if (responseFont == QLatin1String("rounded"))
        font.design = CardFont::Design::rounded;
    return font;
}

double summaryHeight(const State &state, const CardTextMeasure &measure)
{
    if (!state.result || !state.result->has_value())
        return 0;
    const CardFont font = summaryFont(state.responseFontSize, state.responseFont);
    const double width = state.canRerollResult ? 444 : 404;
    const double h = std::max(measure.lineHeight(font), measure.height(**state.result, font, width, 3)) + 8;
    return std::min(h, 270.0);
}

double notetakerLiveBody(const State &state, const CardTextMeasure &measure)
{
    double body = 66;
    if (state.notetakerAnswer) {
        const CardFont font = system(14);
        body = std::min(std::max(measure.lineHeight(font), measure.height(*state.notetakerAnswer, font, 484)) + 6,
                        150.0);
    }
    return measure.lineHeight(system(12)) + 10 + body;
}

double contentHeight(const State &state, const CardTextMeasure &measure)
{
    const ProactiveCandidate *card = state.card;
    const bool hasResult = state.result && state.result->has_value();
    if (card && card->kind == ProactiveKind::weekAhead) {
        if (!state.weekAhead)
            return 88;
        if (state.weekAhead->failed || (state.weekAhead->events == 0 && state.weekAhead->mails == 0))
            return 100;
        return 30.0 * double(std::max(state.weekAhead->events, state.weekAhead->mails)) + 108;
    }
    if (card && card->kind == ProactiveKind::notetakerLive)
        return notetakerLiveBody(state, measure) + 134.5;
    if (state.hasReplyDraft)
        return 475;
    if (state.isLoading)
        return state.isDraftingReply ? 170 : 112;
    const double error = state.hasActionError ? 40 : 0;
    if (hasResult) {
        if (state.agendaRows > 0)
            return error + double(std::min<qsizetype>(state.agendaRows, 6)) * 42 + 68;
        if (card && card->kind == ProactiveKind::meeting && !card->events.isEmpty()) {
            const double attendees =
                card->events.first().attendees.isEmpty() ? 0 : 6 + measure.lineHeight(system(14));
            return error + summaryHeight(state, measure) + measure.lineHeight(system(25)) + attendees + 94.5;
        }
        if (card && card->kind == ProactiveKind::selection)
            return error + summaryHeight(state, measure) + 94.5;
        return error + summaryHeight(state, measure) + 68 + (card && card->kind == ProactiveKind::email ? 66.5 : 0);
    }
    if (card && card->recap)
        return error + measure.lineHeight(system(20)) + 6 + measure.lineHeight(system(32, QFont::Light)) + 134.5;
    const double title = lines(measure, promptTitle(state), system(25), 404, 2);
    const double detail = lines(measure, promptDetail(state), system(14), 404, 2);
    const double note = card && card->note ? measure.lineHeight(system(12)) + 6 : 0;
    return error + title + 6 + detail + note + 134.5;
}

} // namespace ProactiveCardText

} // namespace Tessaline
