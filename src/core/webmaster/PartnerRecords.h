#pragma once

#include "core/records/DataFolder.h"
#include "core/webmaster/LinkCheck.h"

#include <string>
#include <utility>
#include <vector>

namespace kaldrani::webmaster {

// The partners the user keeps for site: vemro/links/SITE.txt, one address a line (a host
// or a full address), UTF-8; blank lines and lines starting with "#" are passed over.
// Empty when there is no such file. Raises records::FileError when it cannot be read.
std::vector<std::string> loadPartnerList(const records::DataFolder& folder, const std::string& site);

// Replaces the list crash-safely (an empty list removes nothing: the file stays, empty).
// Raises records::FileError "Cannot create file ..." on failure.
void savePartnerList(const records::DataFolder& folder, const std::string& site, const std::vector<std::string>& partners);

// Each partner's verdict of the site's last kept check (vemro/links/SITE.last), in its
// order; empty when there is none. Lines that do not read are passed over.
std::vector<std::pair<std::string, Verdict>> loadLastVerdicts(const records::DataFolder& folder, const std::string& site);

// Keeps report's verdicts as the site's last check, crash-safely. A stopped check or one
// whose home page could not be read keeps nothing. Raises records::FileError on failure.
void saveLastVerdicts(const records::DataFolder& folder, const LinkCheckReport& report);

} // namespace kaldrani::webmaster
