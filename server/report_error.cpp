/*
 * Converts an ANSI message to UTF-16 and sets it as COM error information, falling back to the
 * bare status when memory runs out.
 */
#include "report_error.h"

#include <atl/objects.h>
#include <platform/trace.h>

#include <string>

namespace tolvane {

HRESULT ReportError(REFCLSID object, HRESULT status, const char* message) {
    PLATFORM_TRACE(server, "error info %#x: %s", unsigned(status), message);
    try {
        // Passing -1 counts the terminator too: "abc" gives 4. A failed conversion gives 0 and
        // leaves an empty description.
        int length = MultiByteToWideChar(CP_ACP, 0, message, -1, nullptr, 0);
        std::u16string text(size_t(length > 0 ? length : 1), u'\0');
        if (length > 0)
            MultiByteToWideChar(CP_ACP, 0, message, -1, text.data(), length);
        return platform::atl::AtlSetErrorInfo(object, u"VirtualDevSource", text.c_str(), status);
    } catch (const std::bad_alloc&) {
        return status; // the status still tells the caller what failed
    }
}

} // namespace tolvane
