/*
 * Sequentially consistent atomics on a LONG, each built on one compiler builtin. Increment and
 * decrement return the new value, while exchange and compare-exchange return the old one.
 */
#include <platform/kernel.h>

PLATFORM_API LONG InterlockedIncrement(LONG volatile* Addend) {
    return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

PLATFORM_API LONG InterlockedDecrement(LONG volatile* Addend) {
    return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}

PLATFORM_API LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
    return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}

PLATFORM_API LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange,
                                             LONG Comperand) {
    // On a mismatch the builtin writes the value it found into Comperand.
    __atomic_compare_exchange_n(Destination, &Comperand, Exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return Comperand;
}
