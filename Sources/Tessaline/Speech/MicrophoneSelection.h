#pragma once

#include "Platform/AudioCapture.h"

#include <QString>

#include <optional>

namespace Tessaline {

// Which input device to record from, as pure functions of the server's list
// of devices. A Bluetooth headset set as the default input is replaced by
// the built-in microphone when the user prefers it
// ("Tessaline.preferBuiltInMicrophone"); every other default input is used
// unchanged.
namespace MicrophoneSelection {

// "device.bus" is "bluetooth", or the name is the Bluetooth stack's ("bluez_…").
[[nodiscard]] bool isBluetooth(const Platform::AudioInputSource &source);
// The form factor is "internal"; without one, the bus is "pci" or "platform".
[[nodiscard]] bool isBuiltIn(const Platform::AudioInputSource &source);
// Unless its active port has nothing attached.
[[nodiscard]] bool isAlive(const Platform::AudioInputSource &source);

// The first live built-in microphone in list order; monitors never count.
[[nodiscard]] std::optional<QString> builtInInputSource(const Platform::AudioInputRoute &route);

// The built-in microphone in place of a Bluetooth default, when preferred
// and present; otherwise none (the default is used).
[[nodiscard]] std::optional<QString> preferredInputSource(bool preferBuiltIn, const Platform::AudioInputRoute &route);

// The device to record from: the preferred one, else the default; none
// without a default.
[[nodiscard]] std::optional<QString> inputSource(bool preferBuiltIn, const Platform::AudioInputRoute &route);

} // namespace MicrophoneSelection

} // namespace Tessaline
