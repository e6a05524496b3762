// ITypeLib and ITypeInfo over a type library's description. A library's
// type infos live as long as the library: each passes its references on to
// the library that holds it.
#pragma once

#include <platform/type_library.h>

namespace platform::com {

// A new library object with one reference; null when memory runs out.
ITypeLib* NewTypeLib(typelib::Library library);

} // namespace platform::com
