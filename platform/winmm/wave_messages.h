// The driver messages of each wave direction, so that one piece of code
// serves waveOut and waveIn alike.
#pragma once

#include "winmm/wave_drivers.h"

namespace platform::winmm {

struct WaveMessages {
    UINT open, close, prepare, unprepare, queue, getPosition;
};

inline constexpr WaveMessages kOutMessages{WODM_OPEN,      WODM_CLOSE, WODM_PREPARE,
                                           WODM_UNPREPARE, WODM_WRITE, WODM_GETPOS};
inline constexpr WaveMessages kInMessages{WIDM_OPEN,      WIDM_CLOSE,     WIDM_PREPARE,
                                          WIDM_UNPREPARE, WIDM_ADDBUFFER, WIDM_GETPOS};

inline const WaveMessages& MessagesOf(Role role) {
    return role == Role::Out ? kOutMessages : kInMessages;
}

} // namespace platform::winmm
