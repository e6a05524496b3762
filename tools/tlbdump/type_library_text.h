// A type library as readable interface text, in the style of an interface
// definition: the library, its enumerations, interfaces with their DISPIDs,
// members, argument names, types, defaults and help strings, and classes.
#pragma once

#include <platform/win32.h>

#include <string>

std::string DescribeTypeLibrary(ITypeLib* library);
