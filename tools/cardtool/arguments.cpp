#include "arguments.h"

#include "wdmaud/sinks_and_sources.h"

#include <tools/files.h>

#include <filesystem>

namespace cardtool {
namespace {

std::string Absolute(const std::string& path) {
    std::error_code ignored;
    std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    return absolute.empty() ? path : absolute.string();
}

} // namespace

Parsed Parse(const std::vector<std::string>& args, const std::vector<Option>& known) {
    Parsed parsed;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            parsed.operands.push_back(arg);
            continue;
        }
        size_t equals = arg.find('=');
        std::string name =
            arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const Option* option = nullptr;
        for (const Option& candidate : known)
            if (name == candidate.name)
                option = &candidate;
        if (!option) {
            parsed.error = "unknown option --" + name;
            return parsed;
        }
        if (!option->takesValue) {
            if (equals != std::string::npos) {
                parsed.error = "--" + name + " takes no value";
                return parsed;
            }
            parsed.options.emplace_back(name, "");
        } else if (equals != std::string::npos) {
            parsed.options.emplace_back(name, arg.substr(equals + 1));
        } else if (i + 1 < args.size()) {
            parsed.options.emplace_back(name, args[++i]);
        } else {
            parsed.error = "--" + name + " needs a value";
            return parsed;
        }
    }
    return parsed;
}

std::string UnusableFile(const std::string& setting, bool sink) {
    constexpr std::string_view kFile = "file:";
    if (setting.compare(0, kFile.size(), kFile) != 0)
        return {};
    std::string path = setting.substr(kFile.size());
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
