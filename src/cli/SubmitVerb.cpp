#include "cli/Output.h"
#include "cli/TerminalText.h"
#include "cli/Verbs.h"

#include "core/records/FileError.h"
#include "core/records/FileIo.h"
#include "core/text/Ascii.h"
#include "core/webmaster/Credentials.h"
#include "core/webmaster/Sitemap.h"
#include "core/webmaster/SubmitRun.h"
#include "core/webmaster/WebAddress.h"

#include <unistd.h>

#include <iostream>
#include <memory>

namespace kaldrani::cli {

namespace {

std::vector<std::string> addressesOfFile(const std::string& file)
{
    std::string bytes;
    try {
        bytes = records::fileio::readWholeFile(file);
    } catch (const records::FileError& e) {
        throw CommandFailure(2, std::string("kaldrani-cli: ") + e.what());
    }
    std::vector<std::string> out;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = bytes.find('\n', start);
        const std::string_view line = text::trimView(std::string_view(bytes).substr(start, end - start));
        if (!line.empty() && line.front() != '#')
            out.emplace_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

} // namespace

// submit SITE [URL...]: tell Baidu and IndexNow about the site's pages.
Verb addSubmitVerb(CLI::App& app, const GlobalOptions& options)
{
    CLI::App* command = app.add_subcommand(
        "submit", "Submit URLs of SITE to Baidu (普通收录 push) and IndexNow: those given, those of a file, or else "
                  "those of the site's sitemaps; each service's answer is told in full");
    struct Args {
        std::string site;
        std::vector<std::string> urls;
        std::string file;
        bool onlyNew = false;
        std::string baiduTokenFile;
        std::string indexNowKeyFile;
        bool remember = false;
        std::string only;
        bool tsv = false;
    };
    auto args = std::make_shared<Args>();
    command->add_option("SITE", args->site, "The site the URLs belong to")->required();
    command->add_option("URL", args->urls, "A URL of the site to submit");
    command->add_option("--file", args->file, "Submit the URLs of FILE, one a line")->option_text("FILE");
    command->add_flag("--new", args->onlyNew, "Send each service only the URLs it has not taken from this site before");
    command->add_option("--baidu-token-file", args->baiduTokenFile,
                        "Baidu's push token is the first line of FILE (default: the site's stored token)")
        ->option_text("FILE");
    command->add_option("--indexnow-key-file", args->indexNowKeyFile,
                        "The IndexNow key is the first line of FILE (default: the site's stored key)")
        ->option_text("FILE");
    command->add_flag("--remember", args->remember,
                      "Store the token and key given by file as the site's, readable by you only");
    command->add_option("--only", args->only, "Submit to this service only: baidu or indexnow")
        ->check(CLI::IsMember({"baidu", "indexnow"}))
        ->option_text("SERVICE");
    command->add_flag("--tsv", args->tsv, "Print SERVICE, HOST, ASKED, TAKEN, HTTP STATUS, ANSWER, TAB-separated");
    return {command, [args, &options]() -> int {
                const std::string host = webmaster::siteHost(args->site);
                if (host.empty())
                    throw CommandFailure(2, "kaldrani-cli: \"" + args->site + "\" is no site address");
                webmaster::SiteCredentials credentials;
                try {
                    credentials = webmaster::loadCredentials(args->site);
                    if (!args->baiduTokenFile.empty())
                        credentials.baiduToken = webmaster::readSecretFile(args->baiduTokenFile);
                    if (!args->indexNowKeyFile.empty())
                        credentials.indexNowKey = webmaster::readSecretFile(args->indexNowKeyFile);
                    if (args->remember)
                        webmaster::saveCredentials(args->site, credentials);
                } catch (const webmaster::CredentialsError& e) {
                    throw CommandFailure(2, std::string("kaldrani-cli: ") + e.what());
                }
                if (args->only == "baidu")
                    credentials.indexNowKey.clear();
                if (args->only == "indexnow")
                    credentials.baiduToken.clear();
                if (credentials.baiduToken.empty() && credentials.indexNowKey.empty())
                    throw CommandFailure(2, "kaldrani-cli: no Baidu token or IndexNow key for " + args->site
                                                + ": give --baidu-token-file or --indexnow-key-file (and --remember)");

                std::vector<std::string> given = args->urls;
                if (!args->file.empty())
                    for (std::string& u : addressesOfFile(args->file))
                        given.push_back(std::move(u));
                std::vector<std::string> urls;
                if (given.empty()) {
                    const webmaster::SitemapRead read = webmaster::readSiteSitemaps(args->site);
                    for (const std::string& problem : read.problems)
                        std::cerr << "kaldrani-cli: sitemap " << terminalText(problem, false) << "\n";
                    std::string note = "站点地图：" + std::to_string(read.urls.size()) + " 个链接，读取 "
                                     + std::to_string(read.sitemaps.size()) + " 个文件";
                    if (read.foreign > 0)
                        note += "，" + std::to_string(read.foreign) + " 个其他站点的链接未提交";
                    if (read.truncated)
                        note += "，已达上限，其余未读";
                    std::cerr << note << "\n";
                    urls = read.urls;
                } else {
                    const std::string own = webmaster::siteKey(host);
                    for (const std::string& u : given) {
                        const std::optional<webmaster::WebUrl> url = webmaster::parseWebUrl(u);
                        if (url && webmaster::siteKey(url->host) == own)
                            urls.push_back(url->text());
                        else
                            std::cerr << "kaldrani-cli: not a URL of " << terminalText(args->site, false) << ", passed over: "
                                      << terminalText(u, false) << "\n";
                    }
                }
                if (urls.empty())
                    throw CommandFailure(1, "kaldrani-cli: no URL of " + args->site + " to submit");

                webmaster::SubmitOptions submit;
                submit.credentials = credentials;
                if (::isatty(STDERR_FILENO) == 1)
                    submit.progress = [](const webmaster::SubmitProgress& p) {
                        std::cerr << "\r\x1b[K" << p.done << "/" << p.total << " " << terminalText(p.doing, false)
                                  << std::flush;
                    };
                const webmaster::SubmitRunReport report
                    = webmaster::runSubmission(openDataFolder(options), args->site, urls, args->onlyNew, submit);
                if (submit.progress)
                    std::cerr << "\r\x1b[K" << std::flush;
                if (args->tsv) {
                    std::string out;
                    for (const webmaster::PushResult& r : report.results)
                        out += webmaster::serviceName(r.service) + "\t" + tsvField(r.host) + "\t" + std::to_string(r.asked)
                               + "\t" + std::to_string(r.taken.size()) + "\t"
                               + (r.status > 0 ? std::to_string(r.status) : std::string()) + "\t" + tsvField(r.text) + "\n";
                    writeStdout(out);
                    if (!report.recordProblem.empty())
                        std::cerr << "kaldrani-cli: " << terminalText(report.recordProblem, false) << "\n";
                } else {
                    writeStdout(terminalText(webmaster::submitText(report), true));
                }
                return report.allTaken() ? 0 : 1;
            }};
}

} // namespace kaldrani::cli
