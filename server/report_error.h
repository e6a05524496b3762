// Error information for a failed member of the streaming objects.
#pragma once

#include <platform/win32.h>

namespace tolvane {

// Sets the thread's error information (GUID the object's class, source
// "VirtualDevSource", the message as description, no help) and returns status.
HRESULT ReportError(REFCLSID object, HRESULT status, const char* message);

} // namespace tolvane
