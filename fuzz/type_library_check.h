// One fuzz input for the type library text reader: whatever it accepts must
// be written back as text it reads again to the same text.
#pragma once

#include <cstddef>
#include <cstdint>

int CheckTypeLibraryText(const uint8_t* data, size_t size);
