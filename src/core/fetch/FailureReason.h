#pragma once

#include "core/fetch/Outcome.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kaldrani::fetch {

// Raised inside a query whose page was fetched but holds no figure where the pattern
// looks; the message says which ("no count on the page").
class MissingFigure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Raised where the raiser knows how the query failed: the message is the reason, detail
// the words for the user in Chinese (see Failure), empty when the kind says it all.
class KindedFailure : public std::runtime_error {
public:
    KindedFailure(FailureKind kind, const std::string& reason, std::string detail = {})
        : std::runtime_error(reason), m_kind(kind), m_detail(std::move(detail))
    {
    }
    FailureKind kind() const { return m_kind; }
    const std::string& detail() const { return m_detail; }

private:
    FailureKind m_kind;
    std::string m_detail;
};

// What a verification or captcha page is, for the user.
inline constexpr std::string_view kVerificationPage = "需要验证";

// Raised inside a query whose page is a refusal rather than an answer (a verification or
// captcha page, a registry's rate limit); the message is the reason ("blocked:
// verification page"), detail what the user reads after 被拦截.
class BlockedPage : public KindedFailure {
public:
    explicit BlockedPage(const std::string& reason, std::string detail = std::string(kVerificationPage))
        : KindedFailure(FailureKind::Blocked, reason, std::move(detail))
    {
    }
};

// Raised for an answer that cannot be read as what was asked (not JSON, the wrong shape,
// a record of another name, an impossible date).
class MalformedAnswer : public KindedFailure {
public:
    explicit MalformedAnswer(const std::string& reason, std::string detail = {})
        : KindedFailure(FailureKind::Malformed, reason, std::move(detail))
    {
    }
};

// Raised inside a query whose page came but is not understood by the profile's reader:
// neither the figure nor a statement that there is none, or a structure it does not know.
// The message names the service and what was missing ("keyword.bing: page not understood:
// no result entries and no statement of no results").
class UnrecognisedPage : public KindedFailure {
public:
    explicit UnrecognisedPage(const std::string& reason) : KindedFailure(FailureKind::Unrecognised, reason) { }
};

// Why a query failed, for the user: the status line of an HTTP error answer, the fetch's
// own message ("Socket Error # 111\r\nConnection refused."), a read time-out with its
// bound ("Read timed out. (no data for 2000 ms)", "no status line within 2000 ms"), a
// refusal ("blocked: 429 Too Many Requests"), or any other failure's message.
std::string failureReason(const std::exception_ptr& error, int readTimeoutMs);

// The refusal a blocked reason names, without its "blocked: " ("verification page").
std::string refusalOf(const std::string& why);

// The kind of failure error stands for: a KindedFailure's own; Blocked for an answer of
// status 429 or 403 or one that carries Retry-After; by the network error's kind and code
// (refused, a connect or wait that ran out, a name that does not exist, a resolver that
// failed, an answer over its bounds or one the client cannot use); InvalidInput for a
// typed domain that is none; Plain for anything else.
FailureKind failureKind(const std::exception_ptr& error);

// The failure error stands for: its failureKind, its failureReason ("unknown failure"
// where that would be empty) and the detail for the user.
Failure failureOf(const std::exception_ptr& error, int readTimeoutMs);

// The one text of each kind, in Chinese: "查询失败", "被拦截", "已关闭", "已停用",
// "页面无法识别", "连接被拒绝", "网络超时", "找不到主机", "域名解析失败",
// "没有找到 whois 服务器", "应答格式错误", "输入无效".
std::string_view failureKindText(FailureKind kind);

// What the user reads for failure: its kind's text, then "：" and the detail when it has
// one; for NoWhoisServer and InvalidInput the detail alone, which says it whole. Chinese.
std::string failureText(const Failure& failure);

} // namespace kaldrani::fetch
