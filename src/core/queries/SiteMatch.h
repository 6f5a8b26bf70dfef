#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kaldrani::queries {

// How a keyword scan tells the site among a page's results. ByHost: a result names the
// site when its address's host is the site or a name under it. Contains: when its text
// holds the typed site, as the first versions read it.
enum class SiteRule { ByHost, Contains };

// The site a keyword scan looks for, as typed and as a result must name it.
struct SiteToFind {
    SiteRule rule = SiteRule::ByHost;
    // The typed host in A-labels, lower case, a leading "www." dropped; empty for an
    // empty site, which no result names.
    std::string host;
    // The port typed after the host; 0 for none.
    int port = 0;
    // The path typed after the host ("/blog"), which a result's path must begin with.
    std::string path;
    // For Contains: the texts, upper case, a result must hold one of (the typed site with
    // its domain in each form).
    std::vector<std::string> needles;
};

// The rule of the active profile: ByHost for the base "current", Contains otherwise.
SiteRule activeSiteRule();

// The typed site ("example.com", "http://例子.中国/blog", "my_site.example", "intranet")
// ready to look for under rule. A scheme before the host and a port and path after it are
// taken apart; "_" and a name of one label are taken (the first versions took any text:
// Contains still takes what is no name, as they did). Raises text::DomainNameError saying
// exactly why ByHost cannot look for the text.
SiteToFind siteToFind(std::string_view typed, SiteRule rule);

// The host a result's address names, in A-labels and lower case: the address may have a
// scheme or none, user information (the host is what follows its "@"), a port, a path,
// markup around it ("<b>"), and shown text after a blank or "›". Empty when it names none.
std::string hostOfAddress(std::string_view address);

// Whether a result whose address (or, for Contains, whose matched text) is address names
// site. ByHost: the address's host is the site's or ends in "." and it, a leading "www."
// on either ignored; a typed port must be the address's, a typed path must begin its path.
bool addressNamesSite(const SiteToFind& site, std::string_view address);

} // namespace kaldrani::queries
