#include "core/fetch/FailureReason.h"
#include "core/net/HttpClient.h"
#include "core/text/DomainName.h"

#include <netdb.h>

#include <cerrno>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kaldrani::testing {
namespace {

TEST(FailureReason, SaysWhatWentWrongInTheSystemsOwnWords)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        const char* reason;
    };
    const Case cases[] = {
        {"refused", std::make_exception_ptr(net::NetError(net::NetError::Kind::Socket, "Socket Error # 111\r\nConnection refused.")),
         "Socket Error # 111\r\nConnection refused."},
        {"HTTP error", std::make_exception_ptr(net::HttpStatusError(503, "HTTP/1.1 503 Service Unavailable", "")),
         "HTTP/1.1 503 Service Unavailable"},
        {"status line missing", std::make_exception_ptr(net::HttpStatusError(-1, "", "")),
         "no status line within 2000 ms"},
        {"time-out", std::make_exception_ptr(net::NetError::timedOut()), "Read timed out. (no data for 2000 ms)"},
        // The kind decides, not the words: another kind with the same text gets no bound.
        {"same text, other kind", std::make_exception_ptr(net::NetError(net::NetError::Kind::Closed, "Read timed out.")),
         "Read timed out."},
        {"deadline", std::make_exception_ptr(net::NetError(net::NetError::Kind::Deadline, "Fetch deadline exceeded.")),
         "Fetch deadline exceeded."},
        {"no figure", std::make_exception_ptr(fetch::MissingFigure("no count on the page")),
         "no count on the page"},
        {"anything else", std::make_exception_ptr(std::runtime_error("bad pattern")), "bad pattern"},
        {"not even an exception", std::make_exception_ptr(42), "unknown failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fetch::failureReason(c.error, 2000), c.reason);
    }
}

TEST(FailureReason, EachFailureHasItsKindAndOneChineseText)
{
    using fetch::FailureKind;
    using Kind = net::NetError::Kind;
    const auto retryAfter = [](int code, const char* line, const char* after) {
        net::HttpStatusError e(code, line, "");
        e.setRetryAfter(after);
        return std::make_exception_ptr(e);
    };
    struct Case {
        const char* name;
        std::exception_ptr error;
        FailureKind kind;
        const char* text;
    };
    const Case cases[] = {
        {"connection refused", std::make_exception_ptr(net::NetError(Kind::Socket, "Socket Error # 111", ECONNREFUSED)),
         FailureKind::Refused, "连接被拒绝"},
        {"a connect that ran out", std::make_exception_ptr(net::NetError(Kind::Socket, "Socket Error # 110", ETIMEDOUT)),
         FailureKind::TimedOut, "网络超时"},
        {"a wait that ran out", std::make_exception_ptr(net::NetError::timedOut()), FailureKind::TimedOut, "网络超时"},
        {"the deadline", std::make_exception_ptr(net::NetError(Kind::Deadline, "Fetch deadline exceeded.")),
         FailureKind::TimedOut, "网络超时"},
        {"no status line in time", std::make_exception_ptr(net::HttpStatusError(-1, "", "")), FailureKind::TimedOut, "网络超时"},
        {"NXDOMAIN", std::make_exception_ptr(net::NetError(Kind::Socket, "Host not found.", EAI_NONAME)),
         FailureKind::NameNotFound, "找不到主机"},
        {"SERVFAIL or silence", std::make_exception_ptr(net::NetError(Kind::Socket, "x", EAI_AGAIN)),
         FailureKind::ResolverFailed, "域名解析失败"},
        {"a malformed DNS answer", std::make_exception_ptr(net::NetError(Kind::Socket, "x", EAI_FAIL)),
         FailureKind::ResolverFailed, "域名解析失败"},
        {"a refused proxy", std::make_exception_ptr(net::NetError(Kind::Proxy, "proxy: connection refused", ECONNREFUSED)),
         FailureKind::Refused, "连接被拒绝：代理服务器拒绝连接"},
        {"another proxy failure", std::make_exception_ptr(net::NetError(Kind::Proxy, "proxy: 407")), FailureKind::Plain,
         "查询失败：代理服务器出错"},
        {"429 with Retry-After", retryAfter(429, "HTTP/1.1 429 Too Many Requests", "30"), FailureKind::Blocked,
         "被拦截：请求过多（429），请在 30 秒后重试"},
        {"403", std::make_exception_ptr(net::HttpStatusError(403, "HTTP/1.1 403 Forbidden", "")), FailureKind::Blocked,
         "被拦截：禁止访问（403）"},
        {"503 with a date to come back", retryAfter(503, "HTTP/1.1 503 Service Unavailable", "Wed, 21 Oct 2026 07:28:00 GMT"),
         FailureKind::Blocked, "被拦截：服务暂时不可用（503），请稍后重试"},
        {"another status", std::make_exception_ptr(net::HttpStatusError(500, "HTTP/1.1 500 Oops", "")), FailureKind::Plain,
         "查询失败：服务器应答 500"},
        {"a verification page", std::make_exception_ptr(fetch::BlockedPage("blocked: verification page")),
         FailureKind::Blocked, "被拦截：需要验证"},
        {"an answer over its bound", std::make_exception_ptr(net::NetError(Kind::TooLarge, "Response body too large.")),
         FailureKind::Malformed, "应答格式错误：应答过大"},
        {"an answer that does not read", std::make_exception_ptr(fetch::MalformedAnswer("not JSON")), FailureKind::Malformed,
         "应答格式错误"},
        {"no whois server",
         std::make_exception_ptr(fetch::KindedFailure(FailureKind::NoWhoisServer, "no whois server for .zz", "没有找到 .zz 的 whois 服务器")),
         FailureKind::NoWhoisServer, "没有找到 .zz 的 whois 服务器"},
        {"a typed name that is none", std::make_exception_ptr(text::DomainNameError("域名无效：含有空格")),
         FailureKind::InvalidInput, "域名无效：含有空格"},
        {"anything else", std::make_exception_ptr(std::runtime_error("bad pattern")), FailureKind::Plain, "查询失败"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fetch::Failure failure = fetch::failureOf(c.error, 2000);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(fetch::failureText(failure), c.text);
        EXPECT_FALSE(failure.reason.empty());
    }
}

} // namespace
} // namespace kaldrani::testing
