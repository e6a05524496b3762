/*
 * Loads wdmaud.drv into the process once and sends wave and mixer messages straight to its
 * exported entry points. The three public forwarders differ only in the entry pointer and the
 * count message they give to Forward, which makes up the answer when there is no entry to call.
 * InitialiseCard and ProbeCard build on them to address a card by its device path. LoadRealDriver
 * has to succeed first, because until then the pointers are null and nothing reaches a card.
 */
#include "real_driver.h"

namespace morlenk {
namespace {

struct RealDriver {
    HMODULE module = nullptr;
    DRIVERMESSAGEPROC waveOut = nullptr;
    DRIVERMESSAGEPROC waveIn = nullptr;
    DRIVERMESSAGEPROC mixer = nullptr;
};

RealDriver g_real;

DWORD Forward(DRIVERMESSAGEPROC entry, UINT countMessage, UINT device, UINT message,
              DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    if (entry)
        return entry(device, message, instance, p1, p2);
    // A count query must get 0 here: its answer is read as a number, and MMSYSERR_NOTSUPPORTED,
    // which is 8, would pass for eight devices.
    return message == countMessage ? 0 : MMSYSERR_NOTSUPPORTED;
}

// A device count answer: its low 16 bits, taken as a signed number.
bool HasDevices(DWORD answer) {
    // For example, 0x00010002 counts as 2, while 0x0000FFFF becomes -1 and so means no device.
    return int16_t(answer & 0xFFFF) > 0;
}

} // namespace

bool LoadRealDriver() {
    if (g_real.module)
        return true;
    HMODULE module = LoadLibraryA("wdmaud.drv");
    if (!module)
        return false;
    g_real.waveOut = reinterpret_cast<DRIVERMESSAGEPROC>(GetProcAddress(module, "wodMessage"));
    g_real.waveIn = reinterpret_cast<DRIVERMESSAGEPROC>(GetProcAddress(module, "widMessage"));
    g_real.mixer = reinterpret_cast<DRIVERMESSAGEPROC>(GetProcAddress(module, "mxdMessage"));
    // Set last, as the mark that loading is done. An export that was not found stays null and does
    // not fail the load.
    g_real.module = module;
    return true;
}

DWORD ForwardWaveOut(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    return Forward(g_real.waveOut, WODM_GETNUMDEVS, device, message, instance, p1, p2);
}

DWORD ForwardWaveIn(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    return Forward(g_real.waveIn, WIDM_GETNUMDEVS, device, message, instance, p1, p2);
}

DWORD ForwardMixer(UINT device, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR p2) {
    return Forward(g_real.mixer, MXDM_GETNUMDEVS, device, message, instance, p1, p2);
}

void InitialiseCard(bool playback, const WCHAR* devicePath) {
    // The path travels in the second parameter here, whereas the count queries in ProbeCard carry
    // it in the first.
    auto path = reinterpret_cast<DWORD_PTR>(devicePath);
    if (playback)
        ForwardWaveOut(0, DRVM_INIT_EX, 0, 0, path);
    else
        ForwardWaveIn(0, DRVM_INIT_EX, 0, 0, path);
}

int ProbeCard(const WCHAR* devicePath) {
    auto path = reinterpret_cast<DWORD_PTR>(devicePath);
    int caps = 0;
    if (HasDevices(ForwardWaveOut(0, WODM_GETNUMDEVS, 0, path, 0)))
        caps |= kCanPlay;
    if (HasDevices(ForwardWaveIn(0, WIDM_GETNUMDEVS, 0, path, 0)))
        caps |= kCanRecord;
    return caps;
}

} // namespace morlenk
