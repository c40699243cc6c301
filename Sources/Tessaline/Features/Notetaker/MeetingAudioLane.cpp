#include "Tessaline/Features/Notetaker/MeetingAudioLane.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace Tessaline {

float MeetingAudioLane::level(std::span<const float> block)
{
    if (block.empty())
        return 0;
    float sum = 0;
    for (const float sample : block)
        sum += sample * sample;
    const float meanSquare = std::max(sum / float(block.size()), 1e-10f);
    const float decibels = 10.0f * std::log10(meanSquare);
    return std::clamp((decibels + 50.0f) / 40.0f, 0.0f, 1.0f);
}

void MeetingAudioLane::append(std::span<const float> block)
{
    if (block.empty())
        return;
    const float blockLevel = level(block);
    {
        const std::lock_guard lock(m_peakLock);
        m_peak = std::max(m_peak, blockLevel);
    }
    const std::lock_guard lock(m_samplesLock);
    m_samples.insert(m_samples.end(), block.begin(), block.end());
}

std::vector<float> MeetingAudioLane::take()
{
    const std::lock_guard lock(m_samplesLock);
    return std::exchange(m_samples, {});
}

float MeetingAudioLane::takePeak()
{
    const std::lock_guard lock(m_peakLock);
    return std::exchange(m_peak, 0.0f);
}

namespace MeetingEcho {

namespace {

QStringList words(const QString &text)
{
    QStringList out;
    QString word;
    const QString lowered = text.toLower();
    const auto flush = [&] {
        if (word.size() >= 2)
            out << word;
        word.clear();
    };
    for (const QChar c : lowered) {
        if (c.isLetterOrNumber())
            word += c;
        else
            flush();
    }
    flush();
    return out;
}

QStringList pairs(const QStringList &words)
{
    QStringList out;
    for (qsizetype i = 0; i + 1 < words.size(); ++i)
        out << words.at(i) + QLatin1Char(' ') + words.at(i + 1);
    return out;
}

} // namespace

bool isEcho(const QString &microphone, const QString &call)
{
    const QStringList mine = words(microphone);
    const QStringList theirs = words(call);
    if (mine.isEmpty() || theirs.isEmpty())
        return false;
    if (mine.size() == 1)
        return theirs.contains(mine.first());
    const QStringList myPairs = pairs(mine);
    const QStringList theirList = pairs(theirs);
    const QSet<QString> theirPairs(theirList.begin(), theirList.end());
    const auto shared = std::ranges::count_if(myPairs, [&](const QString &pair) { return theirPairs.contains(pair); });
    return double(shared) / double(myPairs.size()) >= 0.6;
}

} // namespace MeetingEcho

} // namespace Tessaline
