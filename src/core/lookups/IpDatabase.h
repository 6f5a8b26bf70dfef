#pragma once

#include "core/fetch/Outcome.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kaldrani::lookups {

// The offline database failed: missing, damaged, or no answer for an address; the message
// is the program's text for the user.
class IpDatabaseError : public std::runtime_error {
public:
    enum class Kind { Missing, Damaged, NotFound, BadAddress };
    IpDatabaseError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) { }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// The attribution DB-IP's licence (CC BY 4.0) asks for beside every answer.
inline constexpr std::string_view kIpAttribution = "IP 数据：DB-IP.com（CC BY 4.0）";
inline constexpr std::string_view kIpDatabaseMissing = "没有离线 IP 数据库，请先下载（kaldrani-cli ip --update）。";

// ${XDG_DATA_HOME:-$HOME/.local/share}/kaldrani/dbip-city-lite.mmdb
std::filesystem::path ipDatabasePath();

// Where an address is, as the database names it (Chinese names where it has them, else
// English); empty parts are unknown.
struct IpPlace {
    std::string address;
    std::string country;
    std::string region;
    std::string city;
};

// Looks address (an IPv4 or IPv6 literal) up in the MMDB file at path (libmaxminddb),
// checked by mmdbFault before it is opened. Raises IpDatabaseError: Missing (no file),
// Damaged (not a sound MMDB file), BadAddress (not an address literal), NotFound (no entry).
IpPlace lookUpPlace(const std::filesystem::path& path, const std::string& address);

// The IP box's text for place: 您查询的IP：, 国家：, 地区：, 城市： (known parts only), then
// kIpAttribution; CR LF line ends. host, when not empty, adds a 域名： line.
std::string ipPlaceText(const IpPlace& place, const std::string& host = {});

// One lookup of the typed text (an address, or a host name resolved first in its A-label
// form; "http://" and a path dropped) in the database at ipDatabasePath(): what the IP box
// shows, or on a failure the failure's own text (kIpDatabaseMissing when there is no
// database; an empty text, an address gone wrong such as "999.1.1.1", and a text that is
// no host name fail as InvalidInput before anything is sent; "找不到主机", "网络超时", ...
// for a name that does not resolve). Never raises.
fetch::Outcome<std::string> QueryIpPlace(const std::string& typed);

// The own address by the profile's own-address service ("您的IP是：ADDRESS"), and where
// the offline database places it when it has the file. When the service fails, "无法查询您的
// IP：" and the failure's text (a service switched off or retired: as QueryOwnAddress gives
// it); an answer that is no address fails as Malformed. Never raises.
fetch::Outcome<std::string> QueryOwnPlace();

// The address of DB-IP's free city database of a month.
std::string dbIpUrl(int year, int month);

// Downloads this month's database (last month's when this month's is not out yet),
// gunzips it as it arrives into a file beside the one at path (never whole in memory),
// and replaces that crash-safely: checked (mmdbFault, then opened as an MMDB file),
// flushed and renamed over it; on any failure the old file stays and no temporary file is
// left. progress gets the bytes received and the total. Raises NetError, IpDatabaseError
// (Damaged, saying why and that the old file is kept) for a download that is no sound
// gzip'd MMDB file, or std::runtime_error when the file cannot be written.
void updateIpDatabase(const std::filesystem::path& path,
                      const std::function<void(std::uint64_t received, std::uint64_t total)>& progress);

// For tests: gunzips gz and replaces the database at path as updateIpDatabase does.
void installIpDatabase(const std::filesystem::path& path, std::string_view gz);

} // namespace kaldrani::lookups
