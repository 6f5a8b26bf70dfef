#include "core/webmaster/SubmitRun.h"

#include "core/records/FileError.h"
#include "core/webmaster/SubmitRecord.h"

#include <algorithm>

namespace kaldrani::webmaster {

bool SubmitRunReport::allTaken() const
{
    return recordProblem.empty()
           && std::all_of(results.begin(), results.end(), [](const PushResult& r) { return r.accepted || r.asked == 0; });
}

SubmitRunReport runSubmission(const records::DataFolder& folder, const std::string& site, const std::vector<std::string>& urls,
                              bool onlyNew, const SubmitOptions& options)
{
    SubmitRunReport report;
    SubmitLog log;
    try {
        log = loadSubmitLog(folder, site);
    } catch (const std::exception& e) {
        report.recordProblem = e.what();
        // Without the log nothing tells what was sent: --new must not send all again.
        if (onlyNew)
            return report;
    }
    const std::string day = chinaDay();
    for (const SubmitService service : {SubmitService::Baidu, SubmitService::IndexNow}) {
        SubmitOptions one = options;
        one.credentials = {};
        if (service == SubmitService::Baidu) {
            one.credentials.baiduToken = options.credentials.baiduToken;
            if (!one.baiduRemain)
                one.baiduRemain = log.remainOn(day);
        } else {
            one.credentials.indexNowKey = options.credentials.indexNowKey;
        }
        if (one.credentials.baiduToken.empty() && one.credentials.indexNowKey.empty())
            continue;
        const std::vector<std::string> list = onlyNew ? log.notSent(service, urls) : urls;
        (service == SubmitService::Baidu ? report.alreadySentBaidu : report.alreadySentIndexNow) = urls.size() - list.size();
        if (list.empty()) {
            PushResult none;
            none.service = service;
            none.text = "没有新链接需要提交";
            report.results.push_back(std::move(none));
            continue;
        }
        for (PushResult& r : submitUrls(list, one))
            report.results.push_back(std::move(r));
    }
    try {
        recordSubmissions(folder, site, report.results, nowIso(), day);
    } catch (const std::exception& e) {
        report.recordProblem = e.what();
    }
    return report;
}

std::string submitText(const SubmitRunReport& report)
{
    std::string out;
    for (const PushResult& r : report.results) {
        out += r.service == SubmitService::Baidu ? "百度普通收录" : "IndexNow";
        if (!r.host.empty())
            out += " " + r.host;
        out += "：" + r.text + "\n";
    }
    if (report.alreadySentBaidu > 0)
        out += "百度普通收录：" + std::to_string(report.alreadySentBaidu) + " 条此前已提交，未再发送\n";
    if (report.alreadySentIndexNow > 0)
        out += "IndexNow：" + std::to_string(report.alreadySentIndexNow) + " 条此前已提交，未再发送\n";
    if (!report.recordProblem.empty())
        out += "提交记录无法读写：" + report.recordProblem + "\n";
    return out;
}

} // namespace kaldrani::webmaster
