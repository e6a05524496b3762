/*
 * Keeps the run's root in process-wide state, so that the destructor, a direct call and the exit
 * handler share one removal; clearing the path turns the later ones into no-ops.
 */
#include "fresh_root.h"

#include <support/test_root.h>

#include <unistd.h>

#include <cstdlib>

namespace bench {
namespace {

std::string g_root;
pid_t g_owner = 0; // a forked child never removes its parent's root

void RemoveAtExit() {
    RemoveFreshRoot();
}

} // namespace

FreshRoot::FreshRoot() : path_(test_support::MakeFreshRoot()) {
    g_root = path_;
    g_owner = getpid();
    static bool registered = (atexit(RemoveAtExit), true);
    (void)registered;
}

FreshRoot::~FreshRoot() {
    RemoveFreshRoot();
}

void RemoveFreshRoot() {
    if (g_root.empty() || getpid() != g_owner)
        return;
    test_support::RemoveRoot(g_root);
    g_root.clear();
}

} // namespace bench
