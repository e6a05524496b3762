// What a host is told when its connect to a channel fails, in the words of
// the automation server's objects: the capture object's for the out channel,
// the injection object's for the in channel. channelhost says the same.
#pragma once

#include "streaming/stream_connection.h"

#include <string>

namespace tolvane::streaming {

// Connected, or connected already.
inline bool Succeeded(ConnectResult result) {
    return result == ConnectResult::Connected || result == ConnectResult::AlreadyConnected;
}

// The text of a connect that failed; playback: the out channel's object.
// holder: Holder() after ChannelTaken.
std::string ConnectFailureText(ConnectResult result, bool playback, const std::string& holder);

// Why a second host is refused, after the channel's name: "has a host
// already (process N); one host per channel, so this one does not connect".
std::string HostAlreadyText(const std::string& holder);

} // namespace tolvane::streaming
