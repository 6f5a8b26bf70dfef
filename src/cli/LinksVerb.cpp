#include "cli/Output.h"
#include "cli/TerminalText.h"
#include "cli/Verbs.h"

#include "core/records/FileError.h"
#include "core/webmaster/LinkCheck.h"
#include "core/webmaster/PartnerRecords.h"

#include <unistd.h>

#include <iostream>
#include <memory>

namespace kaldrani::cli {

// links SITE: whether each partner site still links back, and how.
Verb addLinksVerb(CLI::App& app, const GlobalOptions& options)
{
    CLI::App* command = app.add_subcommand(
        "links", "Check that each partner of SITE links back: the partners the site keeps (or its home page's links "
                 "to other sites), each partner's home page read for a link to SITE, its rel values and anchor, its "
                 "robots rules, status and outbound links");
    struct Args {
        std::string site;
        std::vector<std::string> partners;
        bool fromHome = false;
        bool tsv = false;
    };
    auto args = std::make_shared<Args>();
    command->add_option("SITE", args->site, "The site whose partners are checked")->required();
    command->add_option("--partner", args->partners, "Check this partner (an address or a host); repeatable")
        ->option_text("ADDRESS");
    command->add_flag("--from-home", args->fromHome,
                      "Take the partners from the site's home page even when a partner list is kept");
    command->add_flag("--tsv", args->tsv,
                      "Print ADDRESS, VERDICT (linked, nofollow, missing, unreachable, blocked), REL, ANCHOR, HTTP "
                      "STATUS, OUTBOUND LINKS, TAB-separated, one line a partner");
    return {command, [args, &options]() -> int {
                webmaster::LinkCheckOptions run;
                run.partners = args->partners;
                if (run.partners.empty() && !args->fromHome) {
                    try {
                        run.partners = webmaster::loadPartnerList(openDataFolder(options), args->site);
                    } catch (const records::FileError& e) {
                        throw CommandFailure(1, std::string("kaldrani-cli: ") + e.what());
                    }
                }
                if (::isatty(STDERR_FILENO) == 1)
                    run.progress = [](const webmaster::LinkCheckProgress& p) {
                        std::cerr << "\r\x1b[K" << p.done << "/" << p.total << " " << terminalText(p.asking, false)
                                  << std::flush;
                    };
                const webmaster::LinkCheckReport report = webmaster::checkPartnerLinks(args->site, run);
                if (run.progress)
                    std::cerr << "\r\x1b[K" << std::flush;
                if (args->tsv) {
                    writeStdout(terminalText(webmaster::linksTsv(report), true));
                    if (!report.homeFailure.empty())
                        std::cerr << "kaldrani-cli: cannot read the home page of " << terminalText(args->site, false)
                                  << ": " << terminalText(report.homeFailure, false) << "\n";
                } else {
                    writeStdout(terminalText(webmaster::linksText(report), true));
                }
                return report.allLinked() ? 0 : 1;
            }};
}

} // namespace kaldrani::cli
