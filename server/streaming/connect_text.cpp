#include "streaming/connect_text.h"

#include <morlenk/device_names.h>

namespace tolvane::streaming {

std::string ConnectFailureText(ConnectResult result, bool playback, const std::string& holder) {
    // The injection object says what could not be done before why.
    const std::string refused = playback ? "" : "Unable to connect to Virtual Driver: ";
    switch (result) {
    case ConnectResult::Connected:
    case ConnectResult::AlreadyConnected:
        break;
    case ConnectResult::NoDriver:
        return playback ? "Morlenk Driver is not loaded." : "Unable to connect to Virtual Driver.";
    case ConnectResult::ChannelTaken:
        // One host per channel: two would each take part of the stream and
        // neither would know.
        return refused + "\"" + morlenk::DeviceName(playback) + "\" " + HostAlreadyText(holder) +
               ".";
    case ConnectResult::NoEvent:
        return "Unable to create the event.";
    case ConnectResult::NoWorker:
        return "Unable to start the worker thread.";
    case ConnectResult::StillEnding:
        return (playback ? "Unable to connect: " : refused) +
               "the last connection is still ending.";
    }
    return "";
}

std::string HostAlreadyText(const std::string& holder) {
    return "has a host already (" + holder +
           "); one host per channel, so this one does not connect";
}

} // namespace tolvane::streaming
