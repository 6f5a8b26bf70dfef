#include "gui/WindowSettings.h"

#include "core/profiles/ProfileLoader.h"
#include "core/records/FileIo.h"

#include <QFile>
#include <QString>

#include <string>
#include <string_view>
#include <system_error>

namespace kaldrani::gui {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Each "key = value" line of the old file into settings, a later line winning; any other
// line, or a file that cannot be read, gives nothing.
void carryOver(const std::filesystem::path& old, QSettings& settings)
{
    std::string text;
    try {
        text = records::fileio::readDataFile(old);
    } catch (...) {
        return;
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        const std::string_view value = trimmed(line.substr(equals + 1));
        if (!key.empty())
            settings.setValue(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
                              QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
    settings.sync();
}

} // namespace

std::filesystem::path windowSettingsPath()
{
    return profiles::userProfilePath().parent_path() / "kaldrani.conf";
}

std::filesystem::path oldWindowSettingsPath()
{
    return profiles::userProfilePath().parent_path() / "window.conf";
}

std::unique_ptr<QSettings> windowSettings()
{
    const std::filesystem::path path = windowSettingsPath();
    std::error_code error;
    const bool made = std::filesystem::exists(path, error);
    // Named by its path: QSettings keeps the folders it found at its first use for good,
    // and the configuration folder is the one the engine profile is read from now.
    auto settings = std::make_unique<QSettings>(QFile::decodeName(path.c_str()), QSettings::IniFormat);
    if (!made && !error && std::filesystem::exists(oldWindowSettingsPath(), error))
        carryOver(oldWindowSettingsPath(), *settings);
    return settings;
}

} // namespace kaldrani::gui
