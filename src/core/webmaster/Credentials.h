#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace kaldrani::webmaster {

// A site's secrets for URL submission. Never printed, logged or put in an error text.
struct SiteCredentials {
    std::string baiduToken;  // the push token of Baidu's webmaster platform
    std::string indexNowKey; // the key the site serves as KEY.txt

    bool operator==(const SiteCredentials&) const = default;
};

// A secret that could not be read or kept; the message names the file, never its content.
class CredentialsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ${XDG_CONFIG_HOME:-~/.config}/kaldrani/credentials/SITE: a folder of mode 0700 and a
// file of mode 0600, lines "baidu-token=..." and "indexnow-key=...". A file is used, not
// the desktop's secret service, so that a timer's run without a session can read it.
std::filesystem::path credentialsPath(const std::string& site);

// The site's stored secrets; empty ones where none are stored. Raises CredentialsError
// when the file is there but cannot be read, or may be read by others than its owner.
SiteCredentials loadCredentials(const std::string& site);

// Stores the site's secrets (an empty one removes that line) crash-safely, readable by the
// user only. Raises CredentialsError when it cannot.
void saveCredentials(const std::string& site, const SiteCredentials& credentials);

// The secret on the first line of file, blanks around it dropped. Raises CredentialsError
// naming the file when it cannot be read or its first line is empty.
std::string readSecretFile(const std::filesystem::path& file);

// text with every occurrence of a non-empty secret (and of its percent-encoded form)
// replaced by "****": for any text from a server or the network shown to the user.
std::string maskSecrets(std::string text, const SiteCredentials& credentials);

} // namespace kaldrani::webmaster
