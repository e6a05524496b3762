// Names of the wave messages, for the trace channels.
#include <platform/mmddk.h>
#include <platform/mmsystem.h>
#include <platform/trace.h>

namespace platform::trace {

// The result is a string literal, so it needs no freeing and stays valid for the whole run.
const char* WaveMessageName(uint32_t message) {
    switch (message) {
// The # operator takes the argument as spelled, before expansion, so NAME(WODM_OPEN) returns
// "WODM_OPEN" while the case label uses its number. Passing the name through another macro first
// would print the number instead. Two names with equal values would be duplicate cases and stop
// the build.
#define NAME(value)                                                                                \
    case value:                                                                                    \
        return #value;
        NAME(DRVM_INIT)
        NAME(DRVM_EXIT)
        NAME(DRVM_DISABLE)
        NAME(DRVM_ENABLE)
        NAME(DRVM_INIT_EX)
        NAME(WODM_GETNUMDEVS)
        NAME(WODM_GETDEVCAPS)
        NAME(WODM_OPEN)
        NAME(WODM_CLOSE)
        NAME(WODM_PREPARE)
        NAME(WODM_UNPREPARE)
        NAME(WODM_WRITE)
        NAME(WODM_PAUSE)
        NAME(WODM_RESTART)
        NAME(WODM_RESET)
        NAME(WODM_GETPOS)
        NAME(WODM_GETPITCH)
        NAME(WODM_SETPITCH)
        NAME(WODM_GETVOLUME)
        NAME(WODM_SETVOLUME)
        NAME(WODM_GETPLAYBACKRATE)
        NAME(WODM_SETPLAYBACKRATE)
        NAME(WODM_BREAKLOOP)
        NAME(WIDM_GETNUMDEVS)
        NAME(WIDM_GETDEVCAPS)
        NAME(WIDM_OPEN)
        NAME(WIDM_CLOSE)
        NAME(WIDM_PREPARE)
        NAME(WIDM_UNPREPARE)
        NAME(WIDM_ADDBUFFER)
        NAME(WIDM_START)
        NAME(WIDM_STOP)
        NAME(WIDM_RESET)
        NAME(WIDM_GETPOS)
        NAME(WOM_OPEN)
        NAME(WOM_CLOSE)
        NAME(WOM_DONE)
        NAME(WIM_OPEN)
        NAME(WIM_CLOSE)
        NAME(WIM_DATA)
#undef NAME
    default:
        // Empty instead of null, because Driver::Message formats the result with %s; the number
        // printed beside it still identifies the message.
        return "";
    }
}

} // namespace platform::trace
