// The guidance service's replies from anywhere: a read step's rectangle
// lies inside the picture and only a step to proceed has one; a step of
// kind typeText carries a text that is not blank; the plan holds at most
// seven distinct, trimmed, non-blank titles of at most 120 characters; every
// refusal has a sentence.
#include "Tessaline/Core/Characters.h"
#include "Tessaline/Features/ScreenAwareness/ScreenControl.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace Tessaline;
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto step = ScreenControl::readReply(body)) {
        if (step->normalizedRect) {
            const QRectF r = *step->normalizedRect;
            if (step->status != ControlStep::Status::proceed || !(r.width() > 0) || !(r.height() > 0) || r.x() < 0
                || r.y() < 0 || r.right() > 1 + 1e-12 || r.bottom() > 1 + 1e-12)
                std::abort();
        } else if (step->status == ControlStep::Status::proceed) {
            std::abort();
        }
        if (step->kind == ControlStep::Kind::typeText && (!step->text || step->text->trimmed().isEmpty()))
            std::abort();
        if (step->plan.size() > ScreenControl::planLimit)
            std::abort();
        for (qsizetype i = 0; i < step->plan.size(); ++i) {
            const ControlPlanItem &item = step->plan[i];
            if (item.title.isEmpty() || Characters::count(item.title) > ScreenControl::titleLimit
                || step->plan.indexOf(item) != i)
                std::abort();
        }
    }
    const QString text = QString::fromUtf8(body);
    for (int status : {0, 429, 500, 503})
        if (ScreenControl::ControlError::http(status, text).description().isEmpty())
            std::abort();
    return 0;
}
