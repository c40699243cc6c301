#pragma once

#include "Tessaline/Features/Proactive/Model/ProactiveCandidate.h"

#include <QFont>
#include <QString>

#include <memory>
#include <optional>

namespace Tessaline {

// A font the card measures its texts in: the interface font at a size (in
// logical pixels) and weight, in one of the three answer designs.
struct CardFont
{
    enum class Design {
        standard,
        rounded,
        mono,
    };
    double size = 14;
    QFont::Weight weight = QFont::Normal;
    Design design = Design::standard;

    [[nodiscard]] QFont font() const;
    friend bool operator==(const CardFont &, const CardFont &) = default;
};

// How card texts measure. The application's measures with Qt's font metrics
// on the project's fonts; tests give one with fixed numbers.
class CardTextMeasure
{
public:
    virtual ~CardTextMeasure() = default;
    // The height of one line of `font` (ascent, descent and leading),
    // rounded up to a whole point.
    [[nodiscard]] virtual double lineHeight(const CardFont &font) const = 0;
    // The height of `text` laid out in `font` at `width`, wrapped, with
    // `lineSpacing` points between lines, rounded up to a whole point.
    [[nodiscard]] virtual double height(const QString &text, const CardFont &font, double width,
                                        double lineSpacing = 0) const = 0;

    // The widget kit's measure on Qt's font metrics.
    [[nodiscard]] static std::shared_ptr<CardTextMeasure> fontMetrics();
};

// The words and heights of the shown card, from the coordinator's state.
// Pure: everything comes in through `State`.
namespace ProactiveCardText {

// What the card's texts and heights depend on.
struct State
{
    const ProactiveCandidate *card = nullptr;
    const std::optional<QString> *result = nullptr;
    qsizetype agendaRows = 0;
    bool hasReplyDraft = false;
    bool isLoading = false;
    bool isDraftingReply = false;
    bool hasActionError = false;
    bool canRerollResult = false;
    // The answer font settings ("Tessaline.responseFontSize", "Tessaline.responseFont").
    double responseFontSize = 0;
    QString responseFont;
    // The live notetaker's answer, when there is a notetaker and it has one.
    std::optional<QString> notetakerAnswer;
    // The week-ahead brief's shape; none while it is being built.
    struct WeekAhead
    {
        bool failed = false;
        qsizetype events = 0;
        qsizetype mails = 0;
    };
    std::optional<WeekAhead> weekAhead;
};

[[nodiscard]] QString promptTitle(const State &state);
[[nodiscard]] QString promptDetail(const State &state);
[[nodiscard]] QString primaryTitle(const State &state);
// The summary's answer font: the size clamped to 13…17 (13 for none), the
// design by name.
[[nodiscard]] CardFont summaryFont(double responseFontSize, const QString &responseFont);
[[nodiscard]] double summaryHeight(const State &state, const CardTextMeasure &measure);
[[nodiscard]] double notetakerLiveBody(const State &state, const CardTextMeasure &measure);
[[nodiscard]] double contentHeight(const State &state, const CardTextMeasure &measure);

} // namespace ProactiveCardText

} // namespace Tessaline
