/*
 * Keeps the process-wide atomic count that objects raise when made and lower when destroyed.
 */
#include "com/object.h"

namespace platform::com {
namespace {
std::atomic<long> g_live_objects{0};
} // namespace

long LiveObjects() {
    return g_live_objects.load();
}

void detail::CountObject(long delta) {
    g_live_objects.fetch_add(delta);
}

} // namespace platform::com
