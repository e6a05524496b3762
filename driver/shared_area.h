// The exchange area of this process: a named shared section that every process
// of the machine maps while it has the driver loaded.
#pragma once

#include <morlenk/exchange_area.h>

namespace morlenk {

// Maps the section at library load; false when it cannot be had.
bool AttachExchangeArea();
// Lets go of it at library unload.
void DetachExchangeArea();
// The mapped area, or null outside the library's life.
ExchangeArea* TheExchangeArea();

} // namespace morlenk
