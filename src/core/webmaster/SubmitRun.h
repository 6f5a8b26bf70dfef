#pragma once

#include "core/records/DataFolder.h"
#include "core/webmaster/Submission.h"

#include <string>
#include <vector>

namespace kaldrani::webmaster {

// What one submission run did.
struct SubmitRunReport {
    std::vector<PushResult> results;
    std::size_t alreadySentBaidu = 0;    // with onlyNew: addresses Baidu had taken before
    std::size_t alreadySentIndexNow = 0; // likewise for IndexNow
    std::string recordProblem;           // why the log could not be read or written; empty when it was

    // Every request that went out was taken, and none failed to go out.
    bool allTaken() const;
};

// Submits urls of site to each service options' credentials name a secret for; with
// onlyNew, only the addresses that service has not taken before by the site's log. Baidu
// gets at most the quota its last answer today left. What each service took is added to
// the log, also when the run was stopped after it. Never raises.
SubmitRunReport runSubmission(const records::DataFolder& folder, const std::string& site, const std::vector<std::string>& urls,
                              bool onlyNew, const SubmitOptions& options);

// For a person: one line a result, "百度普通收录 example.com：成功推送 2 条，今日剩余 4998 条".
std::string submitText(const SubmitRunReport& report);

} // namespace kaldrani::webmaster
