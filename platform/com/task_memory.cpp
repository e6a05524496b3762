// The task allocator: the C heap of the process, reached through the platform
// library, so that a block may be freed by another module than the one that
// allocated it.
#include <platform/com.h>

#include <cstdlib>

PLATFORM_API LPVOID CoTaskMemAlloc(SIZE_T cb) {
    // A zero-length block is still a distinct, valid pointer.
    return std::malloc(cb ? cb : 1);
}

PLATFORM_API LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
    if (!pv)
        return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    return std::realloc(pv, cb);
}

PLATFORM_API void CoTaskMemFree(LPVOID pv) {
    std::free(pv);
}
