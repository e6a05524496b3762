/*
 * Answers capability queries by finding what an id names, asking its driver for a full UTF-16
 * record and copying out as much as the caller has room for. Resolve turns a number, a mapper id
 * or an open handle into a Target; WideCaps then takes the record from one driver, or has
 * MapperCaps merge those of all wave devices. The ANSI calls run the same wide path into a local
 * record first and convert that, so drivers are only asked for the wide form. Errors return before
 * the caller's buffer is touched.
 */
#include "winmm/wave_caps.h"

#include <platform/kernel.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

namespace platform::winmm {
namespace {

constexpr WORD kMapperProduct = 2; // the product number of the wave mapper
constexpr char16_t kMapperName[] = u"Wave Mapper";
constexpr MMVERSION kMapperVersion = 0x0100;

// What an id names: the mapper, or one device.
struct Target {
    // When set, device stays empty and its null driver must not be used.
    bool mapper = false;
    DeviceRef device;
};

// Handles are tried first and replaced by the id their stream was opened with. A stream opened
// through the mapper holds WAVE_MAPPER there, so its handle goes on to the mapper test below and
// describes the mapper, not the device that was picked.
MMRESULT Resolve(Role role, UINT_PTR id, Target* target) {
    if (IsHandleValue(id)) {
        std::shared_ptr<Stream> stream = FindStream(id, role);
        if (!stream)
            return MMSYSERR_INVALHANDLE;
        id = stream->id;
    }
    // On 64-bit builds WAVE_MAPPER is 0xFFFFFFFF, while a caller's -1 widened to pointer size has
    // all 64 bits set; both spellings count. Mixers have no mapper.
    if (role != Role::Mixer && (id == WAVE_MAPPER || id == UINT_PTR(-1))) {
        target->mapper = true;
        return MMSYSERR_NOERROR;
    }
    // Without this test the cast to UINT would drop the high bits, and 0x100000001 would name
    // device 1.
    if (id > UINT_MAX)
        return MMSYSERR_BADDEVICEID;
    return FindDevice(role, UINT(id), &target->device);
}

template <class Caps> MMRESULT DeviceCaps(Role role, UINT message, DeviceRef device, Caps* caps) {
    *caps = Caps{};
    return device.driver->Message(role, device.local, message, 0, reinterpret_cast<DWORD_PTR>(caps),
                                  sizeof *caps);
}

// The mapper can end on any device: it offers every format and channel count
// that some device has, and only the support that all of them have.
template <class Caps> MMRESULT MapperCaps(Role role, UINT message, Caps* caps) {
    // The list is a snapshot in device order, with every driver's devices included.
    std::vector<DeviceRef> devices = Devices(role);
    if (devices.empty())
        return MMSYSERR_NODRIVER;
    *caps = Caps{};
    caps->wMid = MM_MICROSOFT;
    caps->wPid = kMapperProduct;
    caps->vDriverVersion = kMapperVersion;
    std::copy(std::begin(kMapperName), std::end(kMapperName), caps->szPname);
    // WAVEINCAPS has no dwSupport, so these branches vanish for wave-in. All bits start set
    // because the loop only clears them: devices with 0x2C and 0x0E leave 0x0C.
    if constexpr (requires { caps->dwSupport; })
        caps->dwSupport = ~DWORD(0);
    for (const DeviceRef& device : devices) {
        Caps one;
        // A device that fails to answer is passed over, so it neither adds formats nor takes away
        // support.
        if (DeviceCaps(role, message, device, &one) != MMSYSERR_NOERROR)
            continue;
        caps->dwFormats |= one.dwFormats;
        caps->wChannels = std::max(caps->wChannels, one.wChannels);
        if constexpr (requires { caps->dwSupport; })
            caps->dwSupport &= one.dwSupport;
    }
    // All bits still set means that no device narrowed the mask, and the mapper then claims no
    // support at all.
    if constexpr (requires { caps->dwSupport; })
        if (caps->dwSupport == ~DWORD(0))
            caps->dwSupport = 0;
    return MMSYSERR_NOERROR;
}

template <class Caps>
MMRESULT WideCaps(Role role, UINT message, UINT_PTR id, Caps* caps, UINT size) {
    if (!caps)
        return MMSYSERR_INVALPARAM;
    Target target;
    if (MMRESULT result = Resolve(role, id, &target))
        return result;
    Caps full;
    MMRESULT result;
    // MIXERCAPS has no dwFormats, so MapperCaps could not be compiled for it. The plain branch
    // suffices there, as Resolve never sets mapper for Role::Mixer.
    if constexpr (requires { full.dwFormats; })
        result = target.mapper ? MapperCaps(role, message, &full)
                               : DeviceCaps(role, message, target.device, &full);
    else
        result = DeviceCaps(role, message, target.device, &full);
    if (result != MMSYSERR_NOERROR)
        return result;
    // A smaller size gives the caller the leading fields only, and size 0 succeeds without
    // writing; a larger size leaves the bytes past the record alone.
    std::memcpy(caps, &full, std::min<size_t>(size, sizeof full));
    return MMSYSERR_NOERROR;
}

void NarrowName(const WCHAR (&wide)[MAXPNAMELEN], CHAR (&narrow)[MAXPNAMELEN]) {
    // The search stops at the array's end, so a name that fills all its units without a terminator
    // is still read within bounds.
    int units = int(std::find(wide, wide + MAXPNAMELEN, u'\0') - wide);
    std::string text;
    if (units > 0) {
        int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
        text.resize(size_t(std::max(bytes, 0)));
        WideCharToMultiByte(CP_ACP, 0, wide, units, text.data(), bytes, nullptr, nullptr);
    }
    // One byte is held back for the terminator, which the memset below supplies.
    size_t kept = std::min(text.size(), size_t(MAXPNAMELEN - 1));
    // The test matches UTF-8 continuation bytes. With 31 bytes allowed and a three-byte character
    // at 30 to 32, text[31] is a continuation byte, so kept drops to 30 and the whole character
    // goes.
    while (kept > 0 && kept < text.size() && (text[kept] & 0xC0) == 0x80)
        --kept; // never keep part of a character
    std::memset(narrow, 0, sizeof narrow);
    std::memcpy(narrow, text.data(), kept);
}

// The records of both kinds share the fields before and after the name.
template <class Narrow, class Wide> void NarrowCaps(const Wide& wide, Narrow* narrow) {
    // Head and tail are copied as raw bytes, which works only while both layouts agree around the
    // name; the two assertions stop the build otherwise.
    constexpr size_t kHead = offsetof(Wide, szPname);
    constexpr size_t kWideTail = kHead + sizeof wide.szPname;
    constexpr size_t kNarrowTail = kHead + sizeof narrow->szPname;
    static_assert(offsetof(Narrow, szPname) == kHead);
    static_assert(sizeof(Wide) - kWideTail == sizeof(Narrow) - kNarrowTail);
    std::memcpy(narrow, &wide, kHead);
    NarrowName(wide.szPname, narrow->szPname);
    std::memcpy(reinterpret_cast<char*>(narrow) + kNarrowTail,
                reinterpret_cast<const char*>(&wide) + kWideTail, sizeof(Narrow) - kNarrowTail);
}

template <class Narrow, class Wide>
MMRESULT NarrowCapsOf(Role role, UINT message, UINT_PTR id, Narrow* caps, UINT size) {
    if (!caps)
        return MMSYSERR_INVALPARAM;
    Wide wide;
    if (MMRESULT result = WideCaps(role, message, id, &wide, sizeof wide))
        return result;
    Narrow narrow;
    NarrowCaps(wide, &narrow);
    std::memcpy(caps, &narrow, std::min<size_t>(size, sizeof narrow));
    return MMSYSERR_NOERROR;
}

} // namespace

MMRESULT WaveOutCaps(UINT_PTR id, WAVEOUTCAPSW* caps, UINT size) {
    return WideCaps(Role::Out, WODM_GETDEVCAPS, id, caps, size);
}

MMRESULT WaveInCaps(UINT_PTR id, WAVEINCAPSW* caps, UINT size) {
    return WideCaps(Role::In, WIDM_GETDEVCAPS, id, caps, size);
}

MMRESULT MixerCaps(UINT_PTR id, MIXERCAPSW* caps, UINT size) {
    return WideCaps(Role::Mixer, MXDM_GETDEVCAPS, id, caps, size);
}

MMRESULT WaveOutCaps(UINT_PTR id, WAVEOUTCAPSA* caps, UINT size) {
    return NarrowCapsOf<WAVEOUTCAPSA, WAVEOUTCAPSW>(Role::Out, WODM_GETDEVCAPS, id, caps, size);
}

MMRESULT WaveInCaps(UINT_PTR id, WAVEINCAPSA* caps, UINT size) {
    return NarrowCapsOf<WAVEINCAPSA, WAVEINCAPSW>(Role::In, WIDM_GETDEVCAPS, id, caps, size);
}

MMRESULT MixerCaps(UINT_PTR id, MIXERCAPSA* caps, UINT size) {
    return NarrowCapsOf<MIXERCAPSA, MIXERCAPSW>(Role::Mixer, MXDM_GETDEVCAPS, id, caps, size);
}

} // namespace platform::winmm
