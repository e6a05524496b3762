// A caught signal told in the terms of the published exception interface:
// the exception record (code, address, access kind and inaccessible address)
// and the x86-64 processor context.
#pragma once

#include "fault_guard.h"

namespace morlenk {

// fault comes in as made (all zero) and goes out filled.
void DescribeFault(int signal, const siginfo_t& info, const ucontext_t& context, FaultInfo& fault);

} // namespace morlenk
