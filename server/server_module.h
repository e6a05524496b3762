// The server's module: object map, lock count, instance handle, LIBID.
#pragma once

#include <atl/base.h>

namespace tolvane {

platform::atl::CComModule& ServerModule();

} // namespace tolvane
