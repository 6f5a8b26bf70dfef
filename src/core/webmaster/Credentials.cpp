#include "core/webmaster/Credentials.h"

#include "core/profiles/ProfileLoader.h"
#include "core/records/FileError.h"
#include "core/records/FileIo.h"
#include "core/text/Ascii.h"
#include "core/webmaster/SiteFiles.h"
#include "core/webmaster/WebAddress.h"

#include <sys/stat.h>

namespace kaldrani::webmaster {

namespace {

std::filesystem::path credentialsFolder()
{
    return profiles::userProfilePath().parent_path() / "credentials";
}

std::string firstLine(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    return std::string(text::trimView(bytes.substr(0, bytes.find_first_of("\r\n"))));
}

void replaceAll(std::string& text, const std::string& what, std::string_view with)
{
    if (what.empty())
        return;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
        text.replace(at, what.size(), with);
}

} // namespace

std::filesystem::path credentialsPath(const std::string& site)
{
    try {
        return siteFile(credentialsFolder(), site, "");
    } catch (const records::FileError&) {
        throw CredentialsError("the site name \"" + site + "\" cannot name a credentials file");
    }
}

SiteCredentials loadCredentials(const std::string& site)
{
    const std::filesystem::path path = credentialsPath(site);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    if ((st.st_mode & 077) != 0)
        throw CredentialsError("the credentials file " + path.string()
                               + " may be read by other users; make it readable by you only (chmod 600)");
    std::string bytes;
    try {
        bytes = records::fileio::readDataFile(path);
    } catch (const records::FileError& e) {
        throw CredentialsError(e.what());
    }
    SiteCredentials out;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find('\n', start);
        const std::string_view line = text::trimView(std::string_view(bytes).substr(start, end - start));
        if (line.starts_with("baidu-token="))
            out.baiduToken = std::string(text::trimView(line.substr(12)));
        else if (line.starts_with("indexnow-key="))
            out.indexNowKey = std::string(text::trimView(line.substr(13)));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

void saveCredentials(const std::string& site, const SiteCredentials& credentials)
{
    const std::filesystem::path path = credentialsPath(site);
    for (const std::string* secret : {&credentials.baiduToken, &credentials.indexNowKey})
        if (secret->find_first_of("\r\n") != std::string::npos)
            throw CredentialsError("a secret holds a line break");
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    ::chmod(path.parent_path().c_str(), 0700);
    std::string bytes = "# kaldrani credentials of " + site + ": readable by you only\n";
    if (!credentials.baiduToken.empty())
        bytes += "baidu-token=" + credentials.baiduToken + "\n";
    if (!credentials.indexNowKey.empty())
        bytes += "indexnow-key=" + credentials.indexNowKey + "\n";
    try {
        records::fileio::createIfMissing(path);
        // Before the secret is written: the new file takes this mode from the old one.
        if (::chmod(path.c_str(), 0600) != 0)
            throw CredentialsError("cannot make " + path.string() + " readable by you only");
        records::fileio::replaceFile(path, bytes);
    } catch (const records::FileError& e) {
        throw CredentialsError(e.what());
    }
}

std::string readSecretFile(const std::filesystem::path& file)
{
    std::string bytes;
    try {
        bytes = records::fileio::readWholeFile(file);
    } catch (const records::FileError& e) {
        throw CredentialsError(e.what());
    }
    std::string secret = firstLine(bytes);
    if (secret.empty())
        throw CredentialsError("the first line of " + file.string() + " holds no secret");
    return secret;
}

std::string maskSecrets(std::string text, const SiteCredentials& credentials)
{
    for (const std::string* secret : {&credentials.baiduToken, &credentials.indexNowKey}) {
        replaceAll(text, *secret, "****");
        replaceAll(text, percentEncode(*secret), "****");
    }
    return text;
}

} // namespace kaldrani::webmaster
