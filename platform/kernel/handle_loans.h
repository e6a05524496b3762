// Loan records: how a thread borrows a handle's slot with plain stores. Each
// thread that borrows gets a record of its own with a few cells. A borrower
// publishes the slot in a free cell of its record, then checks that the slot
// is still live; the closer of a handle first marks the slot dead, then makes
// every running thread of the process pass a full memory barrier (one
// membarrier call), then waits until no cell holds the slot. Either the closer
// sees the published cell, or the borrower's check comes after that barrier
// and sees the slot dead, so an object is never freed under a loan. Where the
// system offers no such barrier, each borrower publishes with a sequentially
// consistent exchange instead, which costs it one atomic read-modify-write.
//
// A loan is returned by the thread that took it, in the reverse order of
// taking (loans live on the stack), so a record's cells fill as a stack.
#pragma once

#include <atomic>
#include <cstdint>

namespace platform::kernel {

struct HandleSlot;

constexpr uint32_t kLoanCells = 4;

struct alignas(64) LoanRecord {
    std::atomic<HandleSlot*> cells[kLoanCells];
    uint32_t depth; // cells in use; the owner thread's alone
    std::atomic<bool> claimed;
};

// The calling thread's record, null until its first loan.
extern constinit thread_local LoanRecord* t_loanRecord __attribute__((tls_model("initial-exec")));

// Whether the closer's barrier is to be had; when not, borrowers fence.
extern std::atomic<bool> g_loanBarrier;

// The calling thread's record, claimed on its first loan; null when every
// record is taken (the thread's loans are then counted in the slots).
LoanRecord* ClaimLoanRecord();

// Publishes a loan of slot in the thread's next free cell, ordered before the
// caller's next load; null when the cells are all in use.
inline std::atomic<HandleSlot*>* PublishLoan(LoanRecord& record, HandleSlot* slot) {
    uint32_t depth = record.depth;
    if (depth >= kLoanCells)
        return nullptr;
    // The depth first, so a signal handler that borrows takes the next cell.
    record.depth = depth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::atomic<HandleSlot*>* cell = &record.cells[depth];
    if (g_loanBarrier.load(std::memory_order_relaxed)) {
        cell->store(slot, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
    } else {
        cell->exchange(slot); // sequentially consistent, as the closer's side
    }
    return cell;
}

inline void ReturnLoan(std::atomic<HandleSlot*>* cell) {
    LoanRecord* record = t_loanRecord;
    cell->store(nullptr, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    record->depth = uint32_t(cell - record->cells);
}

// For the closer, after it marked the slot dead: returns once no record holds
// a loan of the slot.
void AwaitLoanCells(const HandleSlot* slot);

} // namespace platform::kernel
