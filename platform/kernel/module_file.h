// Checks on a module's file made before the dynamic linker maps it.
#pragma once

#include <string>

namespace platform::kernel {

// Why the shared object at path must not be mapped, or "" when nothing
// speaks against it. The dynamic linker maps each loadable segment by its
// header whatever the file's length, and touching a page past the end of a
// truncated file raises SIGBUS, so every segment must lie inside the file:
// the module's own and those of the modules it links against that are not
// loaded yet. What is not an object of this machine's kind is left for the
// linker to refuse.
std::string MappingFault(const std::string& path);

} // namespace platform::kernel
