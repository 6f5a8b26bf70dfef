// Run on demand: bench_reader. One results page of about a megabyte (Baidu's structure: a
// right column before the main one, long inline styles and scripts, ten numbered results),
// read three ways in the same run: the profile's HTML reader (libxml2 parse, then the
// entries, each one's address and place, and the count, by XPath), the pattern reader the
// keyword scan had before (every match of the old pattern, each unwrapped), and lxml in
// Python over the same bytes with the same expressions. Prints the side-by-side medians last.
#include "core/net/TRegExp.h"
#include "core/profiles/ProfileLoader.h"
#include "core/queries/ResultsPage.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace kaldrani;

// The keyword pattern and unwrap of the current base before it read pages by structure.
constexpr const char* kOldPattern = R"re(<div\b[^>]*(?:\bclass="[^"]*\b(?:result|c-container)\b[^"]*"[^>]*\bmu="[^"]*"|\bmu="[^"]*"[^>]*\bclass="[^"]*\b(?:result|c-container)\b[^"]*")[^>]*>)re";
constexpr const char* kOldUnwrap = R"re(\bmu="([^"]*)")re";

// About a megabyte written the way the engine writes a page: most bytes are styles and
// scripts, then nested markup around few results.
std::string megabytePage()
{
    std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>网站优化_百度搜索</title><style>";
    for (int i = 0; page.size() < 360'000; ++i)
        page += ".c_" + std::to_string(i) + "{color:#333;margin:0 " + std::to_string(i % 17) + "px;font:13px arial}\n";
    page += "</style><script>var bds={comm:{}};";
    for (int i = 0; page.size() < 780'000; ++i)
        page += "bds.comm.k" + std::to_string(i) + "=\"<div class=\\\"result c-container\\\">" + std::to_string(i) + "</div>\";\n";
    page += "</script></head><body><div id=\"wrapper\"><div id=\"container\"><div id=\"content_right\">";
    for (int i = 1; i <= 2; ++i)
        page += "<div class=\"result-op xpath-log new-pmd\" id=\"" + std::to_string(i) + "\" mu=\"https://right" + std::to_string(i)
                + ".example/\"><h3>相关</h3></div>";
    page += "</div><div id=\"content_left\"><span class=\"hint_PIwZX\">百度为您找到相关结果约60,500,000个</span>";
    for (int id = 1; id <= 10; ++id) {
        page += "<div class=\"result c-container xpath-log new-pmd\" srcid=\"1599\" id=\"" + std::to_string(id)
                + "\" tpl=\"se_com_default\" mu=\"https://www.site" + std::to_string(id) + ".cn/page\"><h3 class=\"t\"><a href=\""
                  "http://www.baidu.com/link?url=x" + std::to_string(id) + "\">标题 " + std::to_string(id) + "</a></h3>";
        // Each result's summary, tool tips and source lines, as nested spans and divs.
        for (int j = 0; j < 220; ++j)
            page += "<div class=\"c-row\"><span class=\"c-color-text\" data-j=\"" + std::to_string(j)
                    + "\">摘要文字 summary text</span><a class=\"c-gap\" href=\"/s?wd=x" + std::to_string(j) + "\">相关</a></div>";
        page += "</div>";
    }
    page += "</div></div></div></body></html>";
    return page;
}

const std::string& page()
{
    static const std::string p = megabytePage();
    return p;
}

const profiles::Profile& current()
{
    static const profiles::Profile p = profiles::loadProfile(profiles::currentProfileText());
    return p;
}

// The HTML reader as a scan reads a page: parse, entries, each one's address and place.
std::size_t htmlRead()
{
    const profiles::Service& keyword = *current().find("keyword.baidu");
    const queries::ResultsPage read(keyword, page());
    std::size_t n = 0;
    for (const text::HtmlNode& entry : read.entries())
        n += read.address(entry).size() + static_cast<std::size_t>(read.place(entry));
    return n;
}

// The pattern reader as the scan read a page before: every match, each one unwrapped.
std::size_t patternRead()
{
    net::TRegExp regex;
    regex.setMultiline(true);
    regex.setGlobal(true);
    regex.setPattern(kOldPattern);
    std::size_t n = 0;
    regex.forEachMatch(page(), [&](std::string_view match, std::size_t) {
        n += net::firstGroup(kOldUnwrap, match).value_or(std::string()).size();
        return true;
    });
    return n;
}

// lxml over the page's file with the profile's own expressions, timed inside Python (its
// start and import are not the reader's cost). Returns the median milliseconds of rounds.
double lxmlMedianMs(const std::filesystem::path& file, int rounds)
{
    const profiles::Service& keyword = *current().find("keyword.baidu");
    const std::string script =
        "import sys, time\n"
        "from lxml import html\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "entries, address, place = sys.argv[2], sys.argv[3], sys.argv[4]\n"
        "times = []\n"
        "for _ in range(int(sys.argv[5])):\n"
        "    t = time.perf_counter()\n"
        "    doc = html.fromstring(data, parser=html.HTMLParser(encoding='utf-8', no_network=True))\n"
        "    n = 0\n"
        "    for e in doc.xpath(entries):\n"
        "        n += len(e.xpath('string(' + address + ')')) + len(e.xpath('string(' + place + ')'))\n"
        "    times.append((time.perf_counter() - t) * 1000)\n"
        "times.sort()\n"
        "print(times[len(times) // 2])\n";
    const std::filesystem::path py = std::filesystem::temp_directory_path() / ("kaldrani-lxml-" + std::to_string(getpid()) + ".py");
    std::ofstream(py) << script;
    const auto quote = [](const std::string& s) {
        std::string out = "'";
        for (const char c : s)
            out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    };
    const std::string command = "/usr/bin/python3 " + quote(py.string()) + " " + quote(file.string()) + " "
                                + quote(keyword.entriesXPath.text()) + " " + quote(keyword.addressXPaths.front().text()) + " "
                                + quote(keyword.placeXPath.text()) + " " + std::to_string(rounds);
    std::unique_ptr<FILE, int (*)(FILE*)> out(popen(command.c_str(), "r"), pclose);
    std::array<char, 128> line{};
    const bool read = out && std::fgets(line.data(), line.size(), out.get()) != nullptr;
    std::filesystem::remove(py);
    if (!read)
        throw std::runtime_error("python3 with lxml did not answer (install python3-lxml)");
    return std::strtod(line.data(), nullptr);
}

void BM_HtmlReaderParseAndSelect(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(htmlRead());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_HtmlReaderParseAndSelect)->Unit(benchmark::kMillisecond);

void BM_PatternReader(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(patternRead());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page().size()));
}
BENCHMARK(BM_PatternReader)->Unit(benchmark::kMillisecond);

template <class Read>
double medianMs(Read read, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(read());
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Three rounds, each side after the other, so all meet the same load; the median of each.
void printSideBySide(int rounds)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("kaldrani-page-" + std::to_string(getpid()) + ".html");
    std::ofstream(file, std::ios::binary) << page();
    std::vector<double> html, pattern, lxml;
    for (int i = 0; i < 3; ++i) {
        html.push_back(medianMs(htmlRead, rounds));
        pattern.push_back(medianMs(patternRead, rounds));
        lxml.push_back(lxmlMedianMs(file, rounds));
    }
    std::filesystem::remove(file);
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("side by side, a %.2f MB page, %d reads a round: HTML reader %.2f ms, pattern reader %.2f ms, lxml %.2f ms; "
                "HTML reader / lxml %.2f, HTML reader / pattern reader %.2f\n",
                static_cast<double>(page().size()) / (1 << 20), rounds, median(html), median(pattern), median(lxml),
                median(html) / median(lxml), median(html) / median(pattern));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The reader must find what the page holds, or the figures measure nothing.
    if (htmlRead() == 0 || patternRead() == 0)
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    printSideBySide(21);
    benchmark::Shutdown();
    return 0;
}
