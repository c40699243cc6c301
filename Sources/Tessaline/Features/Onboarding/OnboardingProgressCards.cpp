#include "Tessaline/Features/Onboarding/OnboardingProgressCards.h"

#include <algorithm>
#include <cmath>

namespace Tessaline {

namespace {

// The whole percent of a share, rounded down. A share such as 0.29 is
// 28.999… hundredths in binary; the last bits of error must not cost a
// whole percent.
int wholePercent(double share)
{
    return int(std::floor(std::clamp(share, 0.0, 1.0) * 100 + 1e-9));
}

QString percentFigure(int percent)
{
    return QString::number(percent) + u'%';
}

QString percentValue(int percent)
{
    return QString::number(percent) + QStringLiteral(" percent");
}

} // namespace

QVariantMap OnboardingProgressCard::toMap() const
{
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("detail"), detail},
        {QStringLiteral("figure"), figure},
        {QStringLiteral("spinner"), spinner},
        {QStringLiteral("fraction"), fraction},
        {QStringLiteral("accessibilityLabel"), accessibilityLabel},
        {QStringLiteral("accessibilityValue"), accessibilityValue},
        {QStringLiteral("rolls"), rollKey.has_value()},
        {QStringLiteral("rollKey"), rollKey.value_or(-1)},
        {QStringLiteral("retry"), retry},
    };
}

OnboardingProgressCard OnboardingProgressCards::update(const OnboardingUpdater::Phase &phase,
                                                       const std::optional<QString> &version)
{
    OnboardingProgressCard card;
    const bool installing = std::holds_alternative<OnboardingUpdater::Installing>(phase);
    card.title = installing ? installingTitle : updateTitle;
    card.accessibilityLabel = card.title;
    card.detail = restartSentence;
    if (!installing && version)
        card.detail = QStringLiteral("Version ") + *version + QStringLiteral(". ") + restartSentence;
    if (installing) {
        card.spinner = true;
        card.fraction = 1;
        card.accessibilityValue = QStringLiteral("Installing");
        card.rollKey = 1;
        return card;
    }
    int percent = 0;
    if (const auto *downloading = std::get_if<OnboardingUpdater::Downloading>(&phase); downloading
        && downloading->fraction) {
        const double p = *downloading->fraction;
        percent = wholePercent(p);
        card.fraction = p;
        card.rollKey = p;
    }
    card.figure = percentFigure(percent);
    card.accessibilityValue = percentValue(percent);
    return card;
}

OnboardingProgressCard OnboardingProgressCards::voiceDownload(const LocalSpeechDownloadProgress &progress, bool canRetry)
{
    OnboardingProgressCard card;
    card.title = canRetry ? pausedTitle : downloadingTitle;
    card.detail = downloadSubtitle;
    card.accessibilityLabel = downloadLabel;
    const int percent = progress.percentage();
    card.figure = percentFigure(percent);
    card.accessibilityValue = percentValue(percent);
    card.fraction = progress.totalBytes >= 1
                        ? std::clamp(double(progress.downloadedBytes) / double(progress.totalBytes), 0.0, 1.0)
                        : 0.0;
    card.retry = canRetry;
    return card;
}

OnboardingProgress::OnboardingProgress(QObject *parent) : QObject(parent) {}

QVariantMap OnboardingProgress::voiceDownload(double downloadedBytes, double totalBytes, bool canRetry)
{
    return OnboardingProgressCards::voiceDownload({qint64(downloadedBytes), qint64(totalBytes)}, canRetry).toMap();
}

} // namespace Tessaline
