#include "kernel/handle_loans.h"

#include <linux/membarrier.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

namespace platform::kernel {

constinit thread_local LoanRecord* t_loanRecord __attribute__((tls_model("initial-exec"))) =
    nullptr;
std::atomic<bool> g_loanBarrier{false};

namespace {

// More threads than this borrow with counted loans.
constexpr size_t kRecords = 256;

LoanRecord g_records[kRecords];
std::atomic<size_t> g_recordsUsed{0}; // records below this may hold loans
pthread_key_t g_releaseKey;

bool RegisterBarrier() {
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// At a thread's end: its record is free for the next thread.
void ReleaseRecord(void* record) {
    t_loanRecord = nullptr;
    static_cast<LoanRecord*>(record)->claimed.store(false, std::memory_order_release);
}

// In a forked child only the forking thread lives on: the other threads'
// loans ended with them, and the barrier's registration is renewed.
void AfterForkInChild() {
    for (LoanRecord& record : g_records) {
        if (&record == t_loanRecord)
            continue;
        for (auto& cell : record.cells)
            cell.store(nullptr, std::memory_order_relaxed);
        record.depth = 0;
        record.claimed.store(false, std::memory_order_relaxed);
    }
    g_loanBarrier.store(RegisterBarrier());
}

void SetUpOnce() {
    pthread_key_create(&g_releaseKey, ReleaseRecord);
    pthread_atfork(nullptr, nullptr, AfterForkInChild);
    g_loanBarrier.store(RegisterBarrier());
}

} // namespace

LoanRecord* ClaimLoanRecord() {
    static std::once_flag once;
    std::call_once(once, SetUpOnce);
    thread_local bool refused = false; // every record was taken at this thread's first try
    if (refused)
        return nullptr;
    for (size_t i = 0; i < kRecords; ++i) {
        bool expected = false;
        if (!g_records[i].claimed.compare_exchange_strong(expected, true))
            continue;
        size_t used = g_recordsUsed.load();
        while (used < i + 1 && !g_recordsUsed.compare_exchange_weak(used, i + 1)) {
        }
        g_records[i].depth = 0;
        t_loanRecord = &g_records[i];
        pthread_setspecific(g_releaseKey, &g_records[i]);
        return &g_records[i];
    }
    refused = true;
    return nullptr;
}

void AwaitLoanCells(const HandleSlot* slot) {
    // Without the barrier, the closer's marking (a sequentially consistent
    // read-modify-write) and these sequentially consistent loads pair with
    // the borrowers' exchanges and checks.
    if (g_loanBarrier.load()) {
        if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0)
            syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0); // slower, as good
    }
    size_t used = g_recordsUsed.load();
    for (size_t i = 0; i < used; ++i)
        for (const auto& cell : g_records[i].cells)
            while (cell.load() == slot)
                sched_yield();
}

} // namespace platform::kernel
