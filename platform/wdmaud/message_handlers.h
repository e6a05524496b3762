// The message handlers behind the driver's entry points.
#pragma once

#include <platform/mmddk.h>

namespace wdmaud {

DWORD WaveOutMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2);
DWORD WaveInMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2);
DWORD MixerMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR p1, DWORD_PTR p2);

// The driver life-cycle messages, DRVM_INIT_EX with its device path among
// them: every entry point acknowledges them, since nothing is set up per card.
inline bool IsLifecycleMessage(UINT message) {
    return message == DRVM_INIT || message == DRVM_EXIT || message == DRVM_ENABLE ||
           message == DRVM_DISABLE || message == DRVM_INIT_EX;
}

} // namespace wdmaud
