/*
 * Checks source and sink settings and rewrites those that name a file. The platform's own parsers
 * decide which forms are valid, and only a file's path is then made absolute. UnusableFile looks
 * at the file itself and is meant to run on the rewritten setting.
 */
#include "arguments.h"

#include "wdmaud/sinks_and_sources.h"

#include <tools/files.h>

#include <filesystem>

namespace cardtool {
namespace {

std::string Absolute(const std::string& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    // On an error the result is empty, and the path stays as it was given.
    return absolute.empty() ? path : absolute.string();
}

} // namespace

std::string UnusableFile(const std::string& setting, bool sink) {
    constexpr std::string_view kFile = "file:";
    if (setting.compare(0, kFile.size(), kFile) != 0)
        return {};
    std::string path = setting.substr(kFile.size());
    // With an error code, is_directory answers false for a missing file instead of throwing, so a
    // sink that does not exist yet passes.
    std::error_code ignored;
    if (sink) // a device (/dev/null) takes bytes too
        return std::filesystem::is_directory(path, ignored)
                   ? "\"" + path + "\" is a directory, not a file"
                   : "";
    return tools::NotARegularFile(path);
}

std::optional<std::string> NormalizeSource(const std::string& setting) {
    std::optional<platform::cards::SourceSetting> parsed = platform::cards::ParseSource(setting);
    if (!parsed)
        return std::nullopt;
    if (parsed->kind == platform::cards::SourceSetting::Kind::File)
        return "file:" + Absolute(parsed->path);
    return setting;
}

std::optional<std::string> NormalizeSink(const std::string& setting) {
    std::optional<platform::cards::SinkSetting> parsed = platform::cards::ParseSink(setting);
    if (!parsed)
        return std::nullopt;
    if (parsed->kind == platform::cards::SinkSetting::Kind::File)
        return "file:" + Absolute(parsed->path);
    return setting;
}

} // namespace cardtool
