// A message of the settings page from anywhere: the bridge's reader never
// crashes, takes only an object whose action is text, and the write policy
// on its payload writes only a value of the setting's kind (a flag for a
// switch, a whole number inside the range for a number, a known text).
#include "FuzzSupport.h"
#include "Tessaline/Core/Preferences.h"
#include "Tessaline/Core/PreferencesStore.h"
#include "Tessaline/Settings/Window/ImmersiveSettingsPolicy.h"
#include "Tessaline/Settings/Window/SettingsMessage.h"

#include <QCoreApplication>

#include <cmath>

using namespace Tessaline;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto message = SettingsMessage::read(input);
    if (!message)
        return 0;
    FUZZ_CHECK(message->payload.value(QLatin1String("action")) == QJsonValue(message->action));

    const QJsonValue key = message->payload.value(QLatin1String("key"));
    const QJsonValue value = message->payload.value(QLatin1String("value"));
    if (const auto amount = ImmersiveSettingsPolicy::number(value))
        FUZZ_CHECK(std::isfinite(*amount));
    if (!key.isString())
        return 0;
    Preferences defaults(std::make_shared<MemoryPreferencesStore>(), QStringLiteral("com.marrowfinches.tessaline"));
    const QJsonObject before = defaults.storedValues();
    const bool written = ImmersiveSettingsPolicy::write(key.toString(), value, defaults);
    if (!written) {
        FUZZ_CHECK(defaults.storedValues() == before);
        return 0;
    }
    for (const auto &entry : ImmersiveSettingsPolicy::boolKeys())
        if (entry.page == key.toString())
            FUZZ_CHECK(defaults.value(entry.key).isBool() && defaults.value(entry.key) == value);
    for (const auto &entry : ImmersiveSettingsPolicy::numericKeys()) {
        if (entry.page != key.toString())
            continue;
        const double stored = defaults.doubleValue(entry.key);
        FUZZ_CHECK(stored >= entry.minimum && stored <= entry.maximum && std::trunc(stored) == stored);
    }
    return 0;
}
