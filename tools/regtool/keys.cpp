/*
 * Splits a typed key into a root handle and a path, opens it, and reads an open key's values and
 * subkey names into vectors. OpenKey goes through NameKey to ParseKey, so a bad root ends as a
 * usage error before the registry is touched.
 */
#include "keys.h"

#include "errors.h"

#include <strings.h>

namespace regtool {
namespace {

bool EqualsNoCase(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

bool ParseKey(const std::string& text, KeyName* out) {
    size_t slash = text.find('\\');
    std::string root = text.substr(0, slash);
    // Without a backslash the whole text is the root and the path is empty. "hkcu\Software\X\"
    // gives root "hkcu" and, after the loop below, path "Software\X".
    out->path = slash == std::string::npos ? "" : text.substr(slash + 1);
    while (!out->path.empty() && out->path.back() == '\\')
        out->path.pop_back();
    if (EqualsNoCase(root, "HKLM") || EqualsNoCase(root, "HKEY_LOCAL_MACHINE")) {
        out->root = HKEY_LOCAL_MACHINE;
        out->rootName = "HKEY_LOCAL_MACHINE";
    } else if (EqualsNoCase(root, "HKCU") || EqualsNoCase(root, "HKEY_CURRENT_USER")) {
        out->root = HKEY_CURRENT_USER;
        out->rootName = "HKEY_CURRENT_USER";
    } else if (EqualsNoCase(root, "HKCR") || EqualsNoCase(root, "HKEY_CLASSES_ROOT")) {
        out->root = HKEY_CLASSES_ROOT;
        out->rootName = "HKEY_CLASSES_ROOT";
    } else {
        return false;
    }
    return true;
}

LSTATUS ReadValues(HKEY key, std::vector<Value>* out) {
    out->clear();
    for (DWORD index = 0;; ++index) {
        // The maxima are asked for anew on every pass, since another process may add a longer name
        // or larger data meanwhile. They cover the whole key, so the buffers are trimmed to the
        // actual sizes afterwards.
        DWORD maxName = 0, maxData = 0;
        LSTATUS status = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, &maxName, &maxData, nullptr, nullptr);
        if (status != ERROR_SUCCESS)
            return status;
        Value value;
        // The reported maximum leaves out the terminating null, which RegEnumValueA also needs
        // room for.
        std::string name(maxName + 1, '\0');
        value.data.resize(maxData);
        DWORD nameSize = DWORD(name.size()), dataSize = DWORD(value.data.size());
        status = RegEnumValueA(key, index, name.data(), &nameSize, nullptr, &value.type,
                               value.data.data(), &dataSize);
        if (status == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (status == ERROR_MORE_DATA) { // it grew meanwhile: ask again
            // Cancels the loop's ++index so the same value is read again. At index 0 the unsigned
            // value wraps round and the increment brings it back to 0.
            --index;
            continue;
        }
        if (status != ERROR_SUCCESS)
            return status;
        name.resize(nameSize);
        value.name = name;
        value.data.resize(dataSize);
        out->push_back(std::move(value));
    }
}

LSTATUS ReadSubkeys(HKEY key, std::vector<std::string>* out) {
    out->clear();
    for (DWORD index = 0;; ++index) {
        char name[REG_MAX_KEY_NAME_LENGTH + 1];
        // Set on every pass because the call replaces the capacity with the length of the name,
        // without its null.
        DWORD size = sizeof name;
        LSTATUS status = RegEnumKeyExA(key, index, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS)
            return status;
        out->emplace_back(name, size);
    }
}

std::optional<int> NameKey(const tools::CommandLine& cli, const std::string& text, KeyName* name) {
    if (!ParseKey(text, name))
        return cli.Usage("unknown root in " + text);
    return std::nullopt;
}

std::optional<int> OpenKey(const tools::CommandLine& cli, const std::string& text, REGSAM access,
                           KeyName* name, platform::UniqueKey* key) {
    if (std::optional<int> done = NameKey(cli, text, name))
        return done;
    // ERROR_SUCCESS is 0, so the branch is taken only on failure.
    if (LSTATUS status = RegOpenKeyExA(name->root, name->path.c_str(), 0, access, key->out()))
        return Fail("cannot open " + name->Full(), status);
    return std::nullopt;
}

} // namespace regtool
