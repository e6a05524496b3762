/*
 * Turns subkey text into segments and follows them through the key tree one child at a time. Start
 * looks up the target's id, Live goes on through its prefix and LiveBelow through the caller's
 * path; the first failure ends the chain and its status is returned. Segments are views into the
 * caller's string, which must outlive the Path.
 */
#include "registry/key_paths.h"

namespace platform::registry {

LSTATUS SplitPath(const char* subkey, Path* out) {
    out->clear();
    if (!subkey || !*subkey)
        return ERROR_SUCCESS;
    std::string_view rest(subkey);
    if (rest.front() == '\\')
        return ERROR_BAD_PATHNAME;
    // Just one trailing backslash is dropped: "A\B\" gives A and B, while "A\\" still ends in an
    // empty segment and fails.
    if (rest.back() == '\\')
        rest.remove_suffix(1);
    for (;;) {
        size_t slash = rest.find('\\');
        std::string_view segment = rest.substr(0, slash);
        if (segment.empty())
            return ERROR_BAD_PATHNAME;
        if (segment.size() > REG_MAX_KEY_NAME_LENGTH)
            return ERROR_INVALID_PARAMETER;
        out->push_back(segment);
        if (slash == std::string_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(slash + 1);
    }
}

LSTATUS Walk(Db& db, KeyRow at, const Path& path, KeyRow* out) {
    for (std::string_view segment : path)
        if (!FindChild(db, at.id, segment, &at))
            return ERROR_FILE_NOT_FOUND;
    *out = at;
    return ERROR_SUCCESS;
}

LSTATUS Start(Db& db, const Target& target, KeyRow* out) {
    // A root has to exist, so its absence means a damaged database; an open handle's key may be
    // gone.
    if (!FindKey(db, target.id, out))
        return target.predefined ? ERROR_REGISTRY_CORRUPT : ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

LSTATUS Live(Db& db, const Target& target, KeyRow* out) {
    KeyRow start;
    if (LSTATUS status = Start(db, target, &start); status != ERROR_SUCCESS)
        return status;
    return Walk(db, start, target.prefix, out);
}

LSTATUS LiveBelow(Db& db, const Target& target, const Path& path, KeyRow* out) {
    KeyRow at;
    if (LSTATUS status = Live(db, target, &at); status != ERROR_SUCCESS)
        return status;
    return Walk(db, at, path, out);
}

Path Join(const Path& prefix, const Path& path) {
    Path joined = prefix;
    joined.insert(joined.end(), path.begin(), path.end());
    return joined;
}

} // namespace platform::registry
