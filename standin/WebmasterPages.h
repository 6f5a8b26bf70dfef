#pragma once

#include <string_view>

namespace kaldrani::standin {

class StandinServer;

// The demo site whose partners and sitemaps the stand-in serves, and the secrets its push
// stand-ins take (the demo's own, never a real service's).
inline constexpr std::string_view kDemoSite = "kaldrani-demo.cn";
inline constexpr std::string_view kDemoBaiduToken = "DemoToken0Kaldrani";
inline constexpr std::string_view kDemoIndexNowKey = "4f6a0c2e9b1d4e7fa3c5d8e0b2f4a6c8";
// A site whose Baidu quota is 3 a day, to show the quota kept.
inline constexpr std::string_view kSmallQuotaSite = "small-quota.cn";
// A host whose IndexNow posts are always refused as too many.
inline constexpr std::string_view kBusySite = "busy-indexnow.cn";

// Installs the webmaster's pages: the demo site's home page with its friend links, one
// partner site of each kind (linked in each form a browser follows, nofollow by rel, by
// meta robots and by X-Robots-Tag, missing, gone, refusing, moved, looping, too large),
// the demo's robots.txt and sitemaps (an index, a gzip one, a broken one, a huge one) and
// its IndexNow key file, Baidu's push address (plain HTTP) and IndexNow's, each checking
// what it receives and answering as documented, errors and the daily quota included.
void addWebmasterRoutes(StandinServer& server);

} // namespace kaldrani::standin
