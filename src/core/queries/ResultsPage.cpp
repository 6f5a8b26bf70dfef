#include "core/queries/ResultsPage.h"

#include "core/fetch/FailureReason.h"

#include <charconv>

namespace kaldrani::queries {

ResultsPage::ResultsPage(const profiles::Service& service, std::string_view page)
    : m_service(service), m_document(text::HtmlDocument::html(page))
{
    if (anyFinds(service.blockedXPaths))
        throw fetch::BlockedPage("blocked: verification page");
}

bool ResultsPage::anyFinds(const std::vector<profiles::ProfileXPath>& expressions) const
{
    for (const profiles::ProfileXPath& expression : expressions)
        if (m_document.holds(expression.compiled()))
            return true;
    return false;
}

bool ResultsPage::statesNoResults() const
{
    return anyFinds(m_service.noResultsXPaths);
}

std::string ResultsPage::countText() const
{
    if (m_service.countXPath.empty())
        return {};
    for (const text::HtmlNode& node : m_document.select(m_service.countXPath.compiled())) {
        std::string shown = text::collapsedSpace(node.text());
        std::string text = m_service.edited(m_service.pattern.empty() ? std::move(shown) : m_service.matched(shown));
        if (!text.empty())
            return text;
    }
    return {};
}

std::vector<text::HtmlNode> ResultsPage::entries() const
{
    if (m_service.entriesXPath.empty())
        return {};
    return m_document.select(m_service.entriesXPath.compiled());
}

std::string ResultsPage::address(text::HtmlNode entry) const
{
    for (const profiles::ProfileXPath& expression : m_service.addressXPaths) {
        std::string text = text::collapsedSpace(m_document.string(expression.compiled(), entry));
        if (!text.empty())
            return text;
    }
    return {};
}

long long ResultsPage::place(text::HtmlNode entry) const
{
    if (m_service.placeXPath.empty())
        return 0;
    const std::string text = text::collapsedSpace(m_document.string(m_service.placeXPath.compiled(), entry));
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits alone: "3a", "-1" or "1e3" are no place an engine gives.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '-')
        return 0;
    return value;
}

} // namespace kaldrani::queries
