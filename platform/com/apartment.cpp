/*
 * Keeps, for each thread, the kind of apartment it entered and how many entries are open, plus one
 * process-wide count of threads in the multithreaded apartment. Entering and leaving change the
 * calling thread's record; CurrentApartment reads it and falls back on the shared count.
 */
#include "com/apartment.h"

#include <atomic>

namespace platform::com {
namespace {

constexpr DWORD kKnownFlags =
    COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;

// Threads inside the multithreaded apartment; it exists while this is non-zero.
std::atomic<long> g_mta_threads{0};

struct ThreadApartment {
    Apartment kind = Apartment::None;
    ULONG entries = 0;

    // Resetting kind makes a second call harmless: the destructor of a thread that already left
    // does not lower the count again.
    void Leave() {
        if (kind == Apartment::MultiThreaded)
            g_mta_threads.fetch_sub(1);
        kind = Apartment::None;
        entries = 0;
    }
    // A thread that ends inside the multithreaded apartment must not keep it alive.
    ~ThreadApartment() { Leave(); }
};

thread_local ThreadApartment t_apartment;

} // namespace

HRESULT EnterApartment(LPVOID reserved, DWORD coinit) {
    if (reserved || (coinit & ~kKnownFlags))
        return E_INVALIDARG;
    const Apartment wanted =
        (coinit & COINIT_APARTMENTTHREADED) ? Apartment::SingleThreaded : Apartment::MultiThreaded;
    ThreadApartment& current = t_apartment;
    if (current.entries > 0) {
        if (current.kind != wanted)
            return RPC_E_CHANGED_MODE;
        // S_FALSE is a success too, so this nested entry needs its own LeaveApartment.
        ++current.entries;
        return S_FALSE;
    }
    current.kind = wanted;
    current.entries = 1;
    if (wanted == Apartment::MultiThreaded)
        g_mta_threads.fetch_add(1);
    return S_OK;
}

// Only the last open entry really leaves; a surplus call finds zero entries and does nothing.
void LeaveApartment() {
    ThreadApartment& current = t_apartment;
    if (current.entries > 1)
        --current.entries;
    else if (current.entries == 1)
        current.Leave();
}

Apartment CurrentApartment() {
    const ThreadApartment& current = t_apartment;
    if (current.entries > 0)
        return current.kind;
    return g_mta_threads.load() > 0 ? Apartment::ImplicitMultiThreaded : Apartment::None;
}

} // namespace platform::com
