#pragma once

#include "core/profiles/Profile.h"
#include "core/text/HtmlDocument.h"

#include <string>
#include <string_view>
#include <vector>

namespace kaldrani::queries {

// A search engine's page read by its structure, as the XPath keys of a service's profile
// say (reader = "html"): parsed once, then asked for its count, its statement that there
// are no results and its result entries. Not copyable; lives no longer than the service.
class ResultsPage {
public:
    // Parses page (UTF-8). Raises fetch::BlockedPage ("blocked: verification page") when
    // one of the service's blocked_xpath finds something, text::MarkupError for a page over
    // the reader's bounds or an expression that does not compile or runs too long.
    ResultsPage(const profiles::Service& service, std::string_view page);

    ResultsPage(const ResultsPage&) = delete;
    ResultsPage& operator=(const ResultsPage&) = delete;

    // Whether one of the service's no_results_xpath finds something.
    bool statesNoResults() const;

    // The count as the service reads it: its pattern (and group) over the text of each
    // element count_xpath selects (its spaces collapsed; an empty pattern takes it whole),
    // in document order, the first that gives a text, after the removals; empty when none
    // does or the service has no count_xpath.
    std::string countText() const;

    // The result entries entries_xpath selects, in document order; none without it.
    std::vector<text::HtmlNode> entries() const;

    // The entry's address before unwrapping: the text the first of address_xpath gives
    // from the entry that gives one, its spaces collapsed; empty when none does. Never
    // another entry's: each expression is evaluated from this entry.
    std::string address(text::HtmlNode entry) const;

    // The place the engine gives the entry itself (place_xpath: a whole number from 1),
    // or 0 when it gives none.
    long long place(text::HtmlNode entry) const;

private:
    // Whether one of expressions finds something on the page.
    bool anyFinds(const std::vector<profiles::ProfileXPath>& expressions) const;

    const profiles::Service& m_service;
    text::HtmlDocument m_document;
};

} // namespace kaldrani::queries
