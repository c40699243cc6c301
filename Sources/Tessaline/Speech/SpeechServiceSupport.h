#pragma once

#include "Tessaline/Core/Logging.h"

#include <QCoreApplication>
#include <QMetaObject>

// What the speech service's files share.
namespace Tessaline {

TESSALINE_DECLARE_LOGGING_CATEGORY(lcSpeechService)

namespace SpeechServiceSupport {

// Runs `work` on the main thread, from any thread.
template<typename Work>
void onMainThread(Work work)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

} // namespace SpeechServiceSupport

} // namespace Tessaline
