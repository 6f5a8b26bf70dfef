#include "core/tracking/WebmasterChanges.h"

#include <algorithm>

namespace kaldrani::tracking {

using webmaster::Verdict;

std::vector<ChangeLine> linkChanges(const std::string& site, const std::vector<std::pair<std::string, Verdict>>& before,
                                    const webmaster::LinkCheckReport& now)
{
    std::vector<ChangeLine> lines;
    const auto line = [&site](const std::string& partner) {
        ChangeLine l;
        l.site = site;
        l.what = ChangeLine::What::PartnerLink;
        l.keyword = partner;
        return l;
    };
    if (!now.homeFailure.empty()) {
        ChangeLine l = line({});
        l.after = "fail";
        l.reason = now.homeFailure;
        lines.push_back(std::move(l));
        return lines;
    }
    for (const webmaster::PartnerResult& p : now.partners) {
        const auto previous = std::find_if(before.begin(), before.end(), [&p](const auto& b) { return b.first == p.partner; });
        const bool known = previous != before.end();
        const Verdict was = known ? previous->second : Verdict::Missing;
        const Verdict is = p.verdict;
        ChangeLine l = line(p.partner);
        l.before = known ? webmaster::verdictName(was) : std::string();
        l.after = webmaster::verdictName(is);
        if (known && was == is)
            continue;
        const bool dropped = known && ((was == Verdict::Linked && (is == Verdict::Nofollow || is == Verdict::Missing))
                                       || (was == Verdict::Nofollow && is == Verdict::Missing));
        const bool restored = known && is == Verdict::Linked && (was == Verdict::Nofollow || was == Verdict::Missing);
        l.moved = dropped || restored;
        // A first check tells only what is not a plain link back.
        if (!l.moved && is == Verdict::Linked)
            continue;
        lines.push_back(std::move(l));
    }
    return lines;
}

std::vector<ChangeLine> submitChanges(const std::string& site, const webmaster::SubmitRunReport& report)
{
    std::vector<ChangeLine> lines;
    for (const webmaster::PushResult& r : report.results) {
        if (r.asked == 0)
            continue;
        ChangeLine l;
        l.site = site;
        l.what = ChangeLine::What::Submitted;
        l.engine = webmaster::serviceName(r.service);
        l.after = std::to_string(r.taken.size());
        l.moved = !r.taken.empty();
        if (!r.accepted)
            l.reason = r.text;
        lines.push_back(std::move(l));
    }
    if (!report.recordProblem.empty()) {
        ChangeLine l;
        l.site = site;
        l.what = ChangeLine::What::Submitted;
        l.reason = report.recordProblem;
        lines.push_back(std::move(l));
    }
    return lines;
}

} // namespace kaldrani::tracking
