/*
 * Turns a failed registry call's status into a message on standard error and an exit code. Fail
 * writes the line and takes its wording from Reason, which only maps codes to text.
 */
#include "errors.h"

#include <tools/command_line.h>

#include <iostream>

namespace regtool {

// Returns string literals, so the pointer stays valid and the caller frees nothing.
const char* Reason(LSTATUS code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "no such key or value";
    case ERROR_ACCESS_DENIED:
        return "access denied";
    case ERROR_INVALID_HANDLE:
        return "invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return "out of memory";
    case ERROR_NOT_SUPPORTED:
        return "not supported";
    case ERROR_INVALID_PARAMETER:
        return "invalid parameter (a key name longer than 255 characters?)";
    case ERROR_DISK_FULL:
        return "disk full";
    case ERROR_BAD_PATHNAME:
        return "bad key path (empty segment or leading backslash)";
    case ERROR_MORE_DATA:
        return "more data is available";
    case ERROR_NO_MORE_ITEMS:
        return "no more items";
    case ERROR_NOACCESS:
        return "invalid data address";
    case ERROR_BADDB:
    case ERROR_REGISTRY_CORRUPT:
        return "the registry database is corrupt";
    case ERROR_REGISTRY_IO_FAILED:
        return "the registry database cannot be read or written";
    case ERROR_KEY_DELETED:
        return "the key was deleted";
    case ERROR_CHILD_MUST_BE_VOLATILE:
        return "a volatile key can only have volatile subkeys";
    // The text says little here, but Fail prints the number beside it.
    default:
        return "unknown error";
    }
}

// Returns the exit code so that a command can end with "return Fail(...)". Code 2 ends the line
// with "error 2 (no such key or value)".
int Fail(const std::string& what, LSTATUS code) {
    std::cerr << "regtool: " << what << ": error " << code << " (" << Reason(code) << ")\n";
    return tools::kFailed;
}

} // namespace regtool
