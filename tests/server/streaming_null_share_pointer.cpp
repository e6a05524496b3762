// Stands in for a driver library whose channels' export hands back no
// channel: it fills nothing it is given.
#include <platform/win32.h>

namespace morlenk {
struct OutChannel;
struct InChannel;
} // namespace morlenk

PLATFORM_EXPORT void GetSharePointer(morlenk::OutChannel**, morlenk::InChannel**) {}
