#pragma once

#include "core/records/DataFolder.h"
#include "core/webmaster/Submission.h"

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kaldrani::webmaster {

// What a site submitted, read from vemro/submitted/SITE.txt: UTF-8 lines
//   sent TAB TIME TAB SERVICE TAB URL      (an address a service took, TIME ISO 8601)
//   remain TAB DAY TAB SERVICE TAB N       (the quota the service said was left that day)
// a "#" line is a comment; a line that does not read is kept as it is and passed over.
struct SubmitLog {
    std::set<std::string> sentBaidu;
    std::set<std::string> sentIndexNow;
    std::string remainDay;        // the day of the newest remain line (YYYY-MM-DD, China time)
    std::optional<long> remain;   // Baidu's quota left that day

    // The addresses of urls not yet taken by service, in their order.
    std::vector<std::string> notSent(SubmitService service, const std::vector<std::string>& urls) const;
    // Baidu's quota left on day, when known.
    std::optional<long> remainOn(const std::string& day) const;
};

// The newest records a log keeps; older ones go first when it grows past them.
inline constexpr std::size_t kMaxSubmitRecords = 200'000;

// Reads the site's log; an empty log when there is none. Raises records::FileError when
// it cannot be read.
SubmitLog loadSubmitLog(const records::DataFolder& folder, const std::string& site);

// Adds the addresses each result took, and Baidu's last remain, to the site's log under
// its lock, crash-safely. Raises records::FileError on failure.
void recordSubmissions(const records::DataFolder& folder, const std::string& site, const std::vector<PushResult>& results,
                       const std::string& time, const std::string& day);

// The day in China (UTC+8), YYYY-MM-DD, when Baidu's daily quota is counted, and the time
// now in ISO 8601 with its offset.
std::string chinaDay();
std::string nowIso();

} // namespace kaldrani::webmaster
