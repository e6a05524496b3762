// A stand-in for the real sound-card driver that faults on request (see
// faulty_driver.h) and answers every other message with 0. The faults are
// made in assembly so that no compiler check gets there first.
#include "faulty_driver.h"

#include <platform/win32.h>

#include <sys/mman.h>

#include <cstring>

using namespace faulty_driver;

namespace {

// Set as the frame pointer before a fault: the link to the next frame and the
// return address in it.
uintptr_t g_chain[2];
volatile int g_never = -1;

extern "C" void FaultyReadZero();
extern "C" void FaultyReadZeroWithFrame(uintptr_t* frame);

__attribute__((noinline)) void Inner() {
    FaultyReadZero();
    asm volatile("" ::: "memory"); // a call, not a jump: each level keeps its frame
}

__attribute__((noinline)) void Middle() {
    Inner();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void Outer() {
    Middle();
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) int Recurse(int depth) {
    volatile char room[512];
    room[0] = char(depth);
    if (depth == g_never)
        return 0;
    return Recurse(depth + 1) + room[0];
}

// Code of no module, as a program's generated code would be: the same read.
void ReadZeroOutsideModules() {
    static const uint8_t kCode[] = {0x8B, 0x04, 0x25, 0x00, 0x00, 0x00, 0x00, 0xC3};
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED)
        return;
    memcpy(page, kCode, sizeof kCode);
    mprotect(page, 4096, PROT_READ | PROT_EXEC);
    reinterpret_cast<void (*)()>(page)();
}

} // namespace

asm(R"(
    .text
    .globl FaultyReadZero
    .type FaultyReadZero, @function
FaultyReadZero:
    movl 0, %eax
    ret
    .globl FaultyReadZeroWithFrame
    .type FaultyReadZeroWithFrame, @function
FaultyReadZeroWithFrame:
    pushq %rbp
    movq %rdi, %rbp
    movl 0, %eax
    popq %rbp
    ret
)");

PLATFORM_EXPORT LRESULT DriverProc(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM) {
    return 1;
}

PLATFORM_EXPORT DWORD wodMessage(UINT, UINT message, DWORD_PTR, DWORD_PTR kind, DWORD_PTR) {
    if (message != kMakeFault)
        return 0;
    switch (kind) {
    case kReadAtZero:
        Outer();
        break;
    case kWriteAt16:
        asm volatile("movl $1, 16" ::: "memory");
        break;
    case kStackOverflow:
        return DWORD(Recurse(0));
    case kChainUnreadable:
        g_chain[0] = 16; // the next link: nothing is mapped there
        g_chain[1] = reinterpret_cast<uintptr_t>(&Middle) + 1;
        FaultyReadZeroWithFrame(g_chain);
        break;
    case kChainIntoData:
        g_chain[0] = 0;
        g_chain[1] = reinterpret_cast<uintptr_t>(&g_chain); // data, never code
        FaultyReadZeroWithFrame(g_chain);
        break;
    case kOutsideModules:
        ReadZeroOutsideModules();
        break;
    }
    return 0;
}

PLATFORM_EXPORT DWORD widMessage(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
    return 0;
}
