#pragma once

#include "core/fetch/Outcome.h"
#include "core/model/SearchEngine.h"
#include "core/profiles/Profile.h"
#include "core/queries/KeywordResult.h"
#include "core/queries/QueryTerm.h"
#include "core/run/RunView.h"

#include <string>
#include <string_view>

namespace kaldrani::queries {

// The text the engine's result box shows when its scan fails ("查询出错，请重试!").
std::string_view keywordFailureText(SearchEngine engine);

// Why the typed site cannot be looked for ("域名无效：含有空格"), or nothing when it can:
// a host in Unicode ("例子.中国") or in A-labels ("xn--fsqu00a.xn--fiqs8s"), with "_" or of
// one label, with or without "http://" before it and a port or path after it (siteToFind
// under the active profile's rule). An empty site can: it is found nowhere.
std::string keywordSiteProblem(std::string_view site);

// The address a result's match names: the match itself, or what service's unwrap pattern
// takes out of it, decoded as the service says (a wrapped Bing link gives its target).
std::string resultAddress(const profiles::Service& service, std::string_view match);

// The place of the first result on page, page number pageNumber (from 1) of a scan, whose
// address (resultAddress) names site as addressNamesSite says under the active profile's
// rule (an empty site is never found), or 0. A service reading by pattern takes each match as a result and
// places it by its order, ten a page; one reading by structure takes the entries its
// profile selects, each at the place the engine gives it (place_xpath) or else by its
// order. Raises fetch::BlockedPage when the page is a refusal, fetch::UnrecognisedPage for
// a page read by structure with neither results nor a statement that there are none,
// text::DomainNameError for a site keywordSiteProblem refuses, and what the reading raises.
long long keywordPlaceOnPage(const profiles::Service& service, const std::string& site, const std::string& page,
                             long long pageNumber);

// keywordPlaceOnPage for page 1, less one: for a service reading by pattern the 0-based
// index of the first match that names the site, or -1.
long long keywordHitOnPage(const profiles::Service& service, const std::string& site, const std::string& page);

// The window side of a keyword scan. Every call happens at the moment its state changes,
// so a window can repaint then.
class KeywordView : public run::RunView {
public:
    // The engine's result box is emptied, as a run starts.
    virtual void clearResult(SearchEngine engine) = 0;
    // The engine's scan is about to ask result page `page`.
    virtual void setProgress(SearchEngine engine, long long page) = 0;
    // The engine's scan ended so.
    virtual void setResult(SearchEngine engine, const KeywordOutcome& outcome) = 0;
    // The run does not ask the engine.
    virtual void setNotSelected(SearchEngine engine) = 0;
    // The address the engine's "官网查询" button opens.
    virtual void setLastPageUrl(SearchEngine engine, const std::string& url) = 0;
    // Shows or hides the engine's "官网查询" button.
    virtual void setLookupVisible(SearchEngine engine, bool visible) = 0;
};

// How long one engine's whole scan may last, every page included, in milliseconds: a
// server that drips each page just under its own bounds must not hold a 100-page scan for
// hours. 180000 (a real scan of 100 pages takes well under a minute) unless changed.
int keywordScanDeadlineMs();

// Changes the bound for the whole process (tests use a small one). Values below 1 are
// taken as 1.
void setKeywordScanDeadlineMs(int ms);

// The address of result page `page` for the keyword (UTF-8 text).
std::string keywordPageUrl(SearchEngine engine, std::string_view keyword, long long page);

// The position of the first result on pages firstPage..lastPage whose address names site
// (addressNamesSite under the active profile's rule; an empty site is never found), as
// keywordPlaceOnPage places it, 0 when none does (the scan ends at a page that says there
// are no results); or the failure, with its reason and kind, when a fetch or the pattern
// fails, the service refuses, a page is not understood (it is then kept, see
// UnrecognisedPages.h), the scan outlasts keywordScanDeadlineMs, the engine is switched
// off or retired, or keywordSiteProblem refuses the site (then nothing is asked). Reports the
// progress before each page, then the last page address and the visible button, through
// view. Never raises.
KeywordOutcome FindKeywordPosition(SearchEngine engine, const std::string& site, const std::string& keyword,
                                   int firstPage, int lastPage, KeywordView& view);

} // namespace kaldrani::queries
