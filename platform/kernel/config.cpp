/*
 * Reads and writes the settings in the root's platform.conf, a text file of "key = value" lines.
 * Text, Number and Flag all go through one process-wide cache, which checks the file's stamp under
 * its lock at each lookup and parses again only when the stamp differs. Set does not touch the
 * cache: it rewrites the file and renames it into place, and the next lookup notices the new
 * stamp.
 */
#include <platform/config.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace platform::config {
namespace {

std::string Trim(std::string_view text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

std::map<std::string, std::string> Parse(std::istream& in) {
    std::map<std::string, std::string> entries;
    std::string line;
    while (std::getline(in, line)) {
        std::string text = Trim(line);
        // A # starts a comment only at the head of a line; in "a = 1 # x" the value is "1 # x".
        if (text.empty() || text[0] == '#')
            continue;
        size_t equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        // Only the first equals sign splits, so "a = b = c" gives a the value "b = c". When a key
        // is repeated, the last line wins.
        entries[Trim(text.substr(0, equals))] = Trim(text.substr(equals + 1));
    }
    return entries;
}

// The parsed file, read again when its identity, size or time changes.
class Cache {
public:
    std::string Lookup(std::string_view key, std::string_view fallback) {
        std::lock_guard lock(mutex_);
        Refresh();
        auto found = entries_.find(std::string(key));
        // Returns a copy made under the lock, since another thread's refresh may replace the map
        // right afterwards.
        return found == entries_.end() ? std::string(fallback) : found->second;
    }

private:
    void Refresh() {
        std::string path = RootFile("platform.conf");
        struct stat st {};
        if (path.empty() || stat(path.c_str(), &st) != 0) {
            entries_.clear();
            // Forgets the stamp as well, so a file that comes back is parsed even if its stamp
            // matches the old one.
            known_ = false;
            return;
        }
        if (known_ && st.st_ino == stamp_.st_ino && st.st_size == stamp_.st_size &&
            st.st_mtim.tv_sec == stamp_.st_mtim.tv_sec &&
            st.st_mtim.tv_nsec == stamp_.st_mtim.tv_nsec)
            return;
        std::ifstream in(path);
        entries_ = Parse(in);
        // Keeps the stamp taken before the read. If the file changes in between, the next lookup
        // sees a difference and parses again.
        stamp_ = st;
        known_ = true;
    }

    std::mutex mutex_;
    std::map<std::string, std::string> entries_;
    struct stat stamp_ {};
    bool known_ = false;
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

} // namespace

std::string Text(std::string_view key, std::string_view fallback) {
    return TheCache().Lookup(key, fallback);
}

long Number(std::string_view key, long fallback) {
    std::string text = Text(key, "");
    if (text.empty())
        return fallback;
    char* end = nullptr;
    // Base 0 lets the prefix choose: "0x10" is 16 and "010" is 8. Trailing text, as in "12ms",
    // gives the fallback.
    long value = std::strtol(text.c_str(), &end, 0);
    return (end && *end == '\0') ? value : fallback;
}

bool Flag(std::string_view key, bool fallback) {
    std::string text = Text(key, "");
    if (text == "1" || text == "true" || text == "yes" || text == "on")
        return true;
    if (text == "0" || text == "false" || text == "no" || text == "off")
        return false;
    // Reached for a missing key and for other spellings; the match is case-sensitive, so "TRUE"
    // gives the fallback.
    return fallback;
}

bool Set(std::string_view key, std::string_view value) {
    std::string path = RootFile("platform.conf");
    if (path.empty())
        return false;
    std::ifstream in(path);
    std::ostringstream kept;
    std::string line;
    while (std::getline(in, line)) {
        std::string text = Trim(line);
        size_t equals = text.find('=');
        // Drops each earlier line for the key and keeps comments and other lines as they were. The
        // new entry goes last.
        if (!text.empty() && text[0] != '#' && equals != std::string::npos &&
            Trim(text.substr(0, equals)) == key)
            continue;
        kept << line << '\n';
    }
    kept << key << " = " << value << '\n';
    // Replace by rename so a reader never sees half a file.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << kept.str();
        // On a failed write the existing file stays in place, as only the rename replaces it.
        if (!out.flush())
            return false;
    }
    chmod(temporary.c_str(), 0600);
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

} // namespace platform::config
