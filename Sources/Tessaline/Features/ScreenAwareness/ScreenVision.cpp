#include "Tessaline/Features/ScreenAwareness/ScreenVision.h"

namespace Tessaline::ScreenVision {

QCoro::Task<std::expected<ScreenAnalysis, QString>> analyze(QByteArray pngData, QString question, AuthStore *auth,
                                                           bool gathering)
{
    Q_UNUSED(pngData);
    Q_UNUSED(question);
    Q_UNUSED(auth);
    Q_UNUSED(gathering);
    co_return std::unexpected(QStringLiteral("screen help is not available"));
}

} // namespace Tessaline::ScreenVision
