// The names under which the driver offers its two devices, as programs see
// them in the wave API's device lists; whoever finds, names or describes a
// virtual device by its name takes it from here.
#pragma once

namespace morlenk {

inline constexpr char kPlaybackDeviceName[] = "Virtual Device Playback";
inline constexpr char kRecordDeviceName[] = "Virtual Device Record";

inline const char* DeviceName(bool playback) {
    return playback ? kPlaybackDeviceName : kRecordDeviceName;
}

} // namespace morlenk
