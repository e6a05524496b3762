// TOLVANELib as the platform's type library description, built from
// library.def; the build writes it into the module as resource "TYPELIB" 1.
#pragma once

#include <platform/type_library.h>

namespace tolvane {

platform::typelib::Library TypeLibrary();

} // namespace tolvane
