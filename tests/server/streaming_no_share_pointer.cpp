// Stands in for a driver library that lacks its channels' export.
#include <platform/win32.h>

PLATFORM_EXPORT int NotTheSharePointer() {
    return 0;
}
