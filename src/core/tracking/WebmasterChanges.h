#pragma once

#include "core/tracking/ChangeSummary.h"
#include "core/webmaster/LinkCheck.h"
#include "core/webmaster/SubmitRun.h"

#include <string>
#include <utility>
#include <vector>

namespace kaldrani::tracking {

// The lines of a partner check against the site's last one. Moved: a partner that dropped
// its link back (to missing) or added nofollow, or linked again; a partner first seen
// without a plain link back, or no longer reachable, is told but not moved. A home page
// that could not be read gives one failed line.
std::vector<ChangeLine> linkChanges(const std::string& site, const std::vector<std::pair<std::string, webmaster::Verdict>>& before,
                                    const webmaster::LinkCheckReport& now);

// One line a submission request: moved when a service took addresses (after: how many),
// failed (reason: its text) when it took none of those asked.
std::vector<ChangeLine> submitChanges(const std::string& site, const webmaster::SubmitRunReport& report);

} // namespace kaldrani::tracking
