/*
 * Translates a caught POSIX signal into a Windows-style exception record and x86-64 context, which
 * the fault report and the dump writer then read. The registers are copied first, since the record
 * takes its fault address from the copied Rip. The code is then chosen from the signal, its
 * si_code and, for SIGSEGV, the distance to the stack pointer. Access violations and in-page
 * errors also get the access kind and address. It only reads its inputs and fills the caller's
 * struct, so it allocates nothing inside the signal handler.
 */
#include "fault_description.h"

#include <cstring>

namespace morlenk {
namespace {

constexpr greg_t kPageFault = 14;       // the processor's trap numbers
constexpr greg_t kProtectionFault = 13; // a non-canonical address among others
constexpr uint64_t kWriteAccess = 0x2;  // in a page fault's error code
// A fault this close to the stack pointer is the stack running out.
constexpr uintptr_t kStackReach = 64 * 1024;

DWORD CodeOf(int signal, const siginfo_t& info, const ucontext_t& context) {
    switch (signal) {
    case SIGSEGV: {
        auto address = reinterpret_cast<uintptr_t>(info.si_addr);
        auto stack = uintptr_t(context.uc_mcontext.gregs[REG_RSP]);
        // Adding on both sides avoids an unsigned wrap that stack - kStackReach could give. With
        // RSP at 0x7ffd00010000, a push faulting at 0x7ffd0000fff8 counts as stack overflow. The
        // last test keeps null and other low addresses as access violations even when RSP itself
        // is corrupt and small.
        if (address + kStackReach >= stack && address < stack + kStackReach &&
            address > kStackReach)
            return EXCEPTION_STACK_OVERFLOW;
        return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
        // Other bus errors, such as touching a mapped file beyond its end, mean the page could not
        // be supplied.
        return info.si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT
                                          : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return info.si_code == ILL_PRVOPC || info.si_code == ILL_PRVREG
                   ? EXCEPTION_PRIV_INSTRUCTION
                   : EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
        switch (info.si_code) {
        case FPE_INTDIV:
            return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
            return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
            return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
            return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
            return EXCEPTION_FLT_INEXACT_RESULT;
        default:
            return EXCEPTION_FLT_INVALID_OPERATION;
        }
    default:
        return EXCEPTION_ACCESS_VIOLATION;
    }
}

void DescribeContext(const mcontext_t& machine, CONTEXT& context) {
    const greg_t* r = machine.gregs;
    context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
    context.Rax = DWORD64(r[REG_RAX]);
    context.Rbx = DWORD64(r[REG_RBX]);
    context.Rcx = DWORD64(r[REG_RCX]);
    context.Rdx = DWORD64(r[REG_RDX]);
    context.Rsi = DWORD64(r[REG_RSI]);
    context.Rdi = DWORD64(r[REG_RDI]);
    context.Rsp = DWORD64(r[REG_RSP]);
    context.Rbp = DWORD64(r[REG_RBP]);
    context.R8 = DWORD64(r[REG_R8]);
    context.R9 = DWORD64(r[REG_R9]);
    context.R10 = DWORD64(r[REG_R10]);
    context.R11 = DWORD64(r[REG_R11]);
    context.R12 = DWORD64(r[REG_R12]);
    context.R13 = DWORD64(r[REG_R13]);
    context.R14 = DWORD64(r[REG_R14]);
    context.R15 = DWORD64(r[REG_R15]);
    context.Rip = DWORD64(r[REG_RIP]);
    context.EFlags = DWORD(r[REG_EFL]);
    // cs, gs, fs and ss, 16 bits each.
    auto segments = uint64_t(r[REG_CSGSFS]);
    // Each cast keeps the low 16 bits: 0x002b000000000033 gives SegCs 0x33, SegGs 0, SegFs 0 and
    // SegSs 0x2b.
    context.SegCs = WORD(segments);
    context.SegGs = WORD(segments >> 16);
    context.SegFs = WORD(segments >> 32);
    context.SegSs = WORD(segments >> 48);
    // Without a saved floating-point state the flag stays unset, telling readers of the context to
    // ignore FltSave.
    if (machine.fpregs) {
        // The kernel saves the FXSAVE image, which is the context's own layout.
        static_assert(sizeof(*machine.fpregs) >= sizeof(context.FltSave));
        memcpy(&context.FltSave, machine.fpregs, sizeof context.FltSave);
        context.MxCsr = context.FltSave.MxCsr;
        context.ContextFlags |= CONTEXT_FLOATING_POINT;
    }
}

} // namespace

void DescribeFault(int signal, const siginfo_t& info, const ucontext_t& context, FaultInfo& fault) {
    DescribeContext(context.uc_mcontext, fault.context);
    EXCEPTION_RECORD& record = fault.record;
    record.ExceptionCode = CodeOf(signal, info, context);
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    record.ExceptionAddress = reinterpret_cast<PVOID>(fault.context.Rip);
    // For other codes NumberParameters keeps the caller's zero.
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
        record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
        greg_t trap = context.uc_mcontext.gregs[REG_TRAPNO];
        uint64_t error = uint64_t(context.uc_mcontext.gregs[REG_ERR]);
        record.NumberParameters = 2;
        // The write bit has this meaning only in a page fault's error code, hence the trap check:
        // error 6 gives 1 (write), error 4 gives 0 (read).
        record.ExceptionInformation[0] = trap == kPageFault && (error & kWriteAccess) ? 1 : 0;
        // A protection fault names no address; the system then tells all ones.
        record.ExceptionInformation[1] =
            trap == kProtectionFault ? ~ULONG_PTR(0) : reinterpret_cast<ULONG_PTR>(info.si_addr);
    }
}

} // namespace morlenk
