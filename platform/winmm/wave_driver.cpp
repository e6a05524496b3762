/*
 * Carries messages to one loaded driver module, through DriverProc for its life cycle and through
 * one entry point per role for its devices. Proc serves loading and unloading, while Message is
 * the way for device traffic and checks freed_ first. Free sets that flag before it says goodbye,
 * so calls made from then on are refused.
 */
#include "winmm/wave_drivers.h"

#include <platform/kernel.h>
#include <platform/trace.h>

namespace platform::winmm {
namespace {

// Both tables are indexed by Role and must keep its order: Out, In, Mixer.
constexpr UINT kCountMessage[kRoles] = {WODM_GETNUMDEVS, WIDM_GETNUMDEVS, MXDM_GETNUMDEVS};
constexpr const char* kEntryNames[kRoles] = {"wodMessage", "widMessage", "mxdMessage"};

} // namespace

DRIVERMESSAGEPROC Driver::EntryOf(Role role) const {
    return reinterpret_cast<DRIVERMESSAGEPROC>(GetProcAddress(module_, kEntryNames[int(role)]));
}

LRESULT Driver::Proc(UINT message) const {
    // The per-open messages carry the identifier DRV_OPEN answered; the
    // module-wide ones carry none.
    DWORD_PTR id = message == DRV_CLOSE ? id_ : 0;
    // The Driver's own address serves as the driver handle, a value that differs for each module.
    return proc_(id, reinterpret_cast<HDRVR>(const_cast<Driver*>(this)), message, 0, 0);
}

DWORD Driver::Message(Role role, UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1,
                      DWORD_PTR p2) const {
    if (freed_.load(std::memory_order_acquire))
        return MMSYSERR_NODRIVER;
    DRIVERMESSAGEPROC entry = entries_[int(role)];
    if (!entry)
        return MMSYSERR_NOTSUPPORTED;
    DWORD result = entry(device, message, user, p1, p2);
    PLATFORM_TRACE(winmm, "%s device %u %s (%u) instance %#lx p1 %#lx p2 %#lx = %lu",
                   kEntryNames[int(role)], device, trace::WaveMessageName(message), message,
                   static_cast<unsigned long>(user), static_cast<unsigned long>(p1),
                   static_cast<unsigned long>(p2), static_cast<unsigned long>(result));
    return result;
}

UINT Driver::Count(Role role) const {
    // Message answers with error codes in the same DWORD as a count. Without this test an unserved
    // role would count as 8 devices, the value of MMSYSERR_NOTSUPPORTED.
    if (!Serves(role) || freed_.load(std::memory_order_acquire))
        return 0;
    return Message(role, 0, kCountMessage[int(role)], 0, 0, 0);
}

void Driver::Free() {
    // The exchange lets only the first caller through, so the farewell messages go out once.
    if (freed_.exchange(true, std::memory_order_acq_rel))
        return;
    // The entries are called directly because Message already refuses. They come before DRV_CLOSE,
    // undoing the load in reverse, where DRVM_INIT followed DRV_OPEN.
    for (DRIVERMESSAGEPROC entry : entries_)
        if (entry)
            entry(0, DRVM_EXIT, 0, 0, 0);
    Proc(DRV_CLOSE);
    Proc(DRV_DISABLE);
    Proc(DRV_FREE);
}

} // namespace platform::winmm
