#include "virtual_device.h"

#include "fault_guard.h"
#include "real_driver.h"

#include <platform/root.h>
#include <platform/trace.h>

#include <cstdarg>
#include <cstdio>

namespace morlenk {
namespace {

// Formats into a fixed buffer; what does not fit is cut, as intended.
void FormatCut(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
}

// Loads the settings entry of the direction and prepares its card.
bool LoadSettingsEntry(const DeviceSide& side) {
    VirtualDeviceSlots& slots = side.slots;
    slots.entry = EnsureChoice(side.direction);
    if (!slots.entry)
        return false;
    auto* path = reinterpret_cast<const WCHAR*>(slots.entry->devicePath);
    if (State().majorVersion >= 6)
        InitialiseCard(side.direction == Direction::Playback, path);
    DWORD count = side.forward(0, side.countMessage, 0, reinterpret_cast<DWORD_PTR>(path), 0);
    if (side.hasNoDevice(count) && !State().configuring) {
        char text[200];
        FormatCut(text, sizeof text,
                  "Unable to open sound card '%s', please re-configure the setting.",
                  slots.entry->friendlyName);
        ShowError(text);
        Configure();
        LoadChoice(*slots.entry, side.direction); // the open goes on whatever came of this
    }
    return true;
}

// One stream per direction on the whole machine: every process shares the
// direction's one channel, so a second stream would interleave its audio with
// the first's. The process of the open stream holds a named marker from its
// open to its close; one that died holds nothing, so the device is free again.
bool ClaimStream(const DeviceSide& side) {
    HANDLE claim = CreateEventA(nullptr, TRUE, FALSE, side.claimName);
    if (!claim)
        return true; // without named objects no host can connect either
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
        side.slots.claim = claim;
        return true;
    }
    CloseHandle(claim);
    int holder = 0;
    for (int pid : platform::NamedObjectHolders(side.claimName))
        holder = pid;
    char text[200];
    FormatCut(text, sizeof text,
              "\n %s is in use by process %d: one stream at a time, so this open is refused",
              side.name, holder);
    OutputDebugStringA(text);
    return false;
}

void ReleaseStream(const DeviceSide& side) {
    if (side.slots.claim)
        CloseHandle(side.slots.claim);
    side.slots.claim = nullptr;
    side.channelDone();
}

DWORD Open(const DeviceSide& side, UINT device, DWORD_PTR instance, const WAVEOPENDESC* description,
           DWORD flags) {
    if (!description)
        return MMSYSERR_INVALPARAM;
    bool query = flags & WAVE_FORMAT_QUERY;
    if (!query && !description->lpFormat)
        return MMSYSERR_INVALPARAM;
    WAVEOPENDESC local = *description; // the program's own description is never changed
    VirtualDeviceSlots& slots = side.slots;
    if (!slots.entry && !LoadSettingsEntry(side))
        return MMSYSERR_NODRIVER;
    local.dnDevNode = reinterpret_cast<DWORD_PTR>(slots.entry->devicePath);
    if (!query) {
        // One callback slot per direction: a second stream is refused while one is open.
        if (slots.streamOpen.exchange(true))
            return MMSYSERR_ALLOCATED;
        if (!ClaimStream(side)) {
            slots.streamOpen = false;
            return MMSYSERR_ALLOCATED;
        }
        slots.callback = description->dwCallback;
        slots.callbackKind = (flags >> 16) & DCB_TYPEMASK;
        local.dwCallback = reinterpret_cast<DWORD_PTR>(side.forwardingCallback);
        flags = (flags & ~CALLBACK_TYPEMASK) | CALLBACK_FUNCTION;
        side.openChannel(*description->lpFormat);
    }
    DWORD result = side.forward(device, side.openMessage, instance,
                                reinterpret_cast<DWORD_PTR>(&local), flags);
    if (!query && result != MMSYSERR_NOERROR) {
        slots.streamOpen = false; // no stream came of it, so no close will come either
        ReleaseStream(side);
    }
    return result;
}

// The close: the settings entry goes, then the real driver closes the stream;
// once it has, the device is free for the next stream anywhere.
DWORD Close(const DeviceSide& side, UINT device, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    ReleaseEntry(side.slots.entry);
    side.slots.entry = nullptr;
    DWORD result = side.forward(device, side.closeMessage, instance, p1, p2);
    if (result == MMSYSERR_NOERROR)
        ReleaseStream(side);
    return result;
}

DWORD Handle(const DeviceSide& side, UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1,
             DWORD_PTR p2) {
    if (message == side.countMessage)
        return 1; // one virtual device, whatever the cards
    if (message == side.capsMessage) {
        if (!p1)
            return MMSYSERR_INVALPARAM;
        side.fillCaps(p1);
        return MMSYSERR_NOERROR;
    }
    if (message == side.openMessage)
        return Open(side, device, instance, reinterpret_cast<const WAVEOPENDESC*>(p1), DWORD(p2));
    if (message == side.closeMessage)
        return Close(side, device, instance, p1, p2);
    return side.forward(device, message, instance, p1, p2);
}

} // namespace

DWORD VirtualDeviceMessage(const DeviceSide& side, UINT device, UINT message, DWORD_PTR instance,
                           DWORD_PTR p1, DWORD_PTR p2) {
    volatile DWORD result = MMSYSERR_ERROR; // what a message cut short by a fault answers
    RunGuarded([&] { result = Handle(side, device, message, instance, p1, p2); });
    PLATFORM_TRACE(driver, "%s device %u %s (%u) instance %#lx p1 %#lx p2 %#lx = %lu",
                   side.openMessage == WODM_OPEN ? "wodMessage" : "widMessage", device,
                   platform::trace::WaveMessageName(message), message,
                   static_cast<unsigned long>(instance), static_cast<unsigned long>(p1),
                   static_cast<unsigned long>(p2), static_cast<unsigned long>(result));
    return result;
}

void PassOn(const DeviceSide& side, HDRVR wave, UINT message, DWORD_PTR instance, DWORD_PTR p1,
            DWORD_PTR p2) {
    VirtualDeviceSlots& slots = side.slots;
    PLATFORM_TRACE(driver, "notification %s p1 %#lx", platform::trace::WaveMessageName(message),
                   static_cast<unsigned long>(p1));
    DriverCallback(slots.callback, slots.callbackKind, wave, message, instance, p1, p2);
    if (message == side.closedNotification)
        slots.streamOpen = false;
}

} // namespace morlenk
