#include "core/fetch/FailureReason.h"

#include "core/net/HttpClient.h"
#include "core/text/DomainName.h"

#include <netdb.h>

#include <cerrno>

namespace kaldrani::fetch {

namespace {

constexpr std::string_view kBlocked = "blocked: ";

// A server that refuses to answer this client says so by status or by Retry-After
// ([rfc6585] 4, [rfc9110] 10.2.3); such an answer is no "0".
bool isRefusal(const net::HttpStatusError& e)
{
    return e.code() == 429 || e.code() == 403 || !e.retryAfter().empty();
}

// "HTTP/1.1 429 Too Many Requests" -> "429 Too Many Requests".
std::string statusOf(const net::HttpStatusError& e)
{
    const std::string& line = e.statusLine();
    const auto space = line.find(' ');
    return space == std::string::npos ? "status " + std::to_string(e.code()) : line.substr(space + 1);
}

// What the user reads after 被拦截 for a refusing status.
std::string refusalDetail(const net::HttpStatusError& e)
{
    std::string detail = e.code() == 429   ? "请求过多（429）"
                         : e.code() == 403 ? "禁止访问（403）"
                                           : "服务暂时不可用（" + std::to_string(e.code()) + "）";
    const std::string& after = e.retryAfter();
    if (!after.empty() && after.size() <= 6 && after.find_first_not_of("0123456789") == std::string::npos)
        detail += "，请在 " + after + " 秒后重试";
    else if (!after.empty())
        detail += "，请稍后重试";
    return detail;
}

// The kind and detail of a network failure, by its kind and the system's code: an errno
// for a connect, an EAI_ code (negative) for a name lookup.
Failure ofNetError(const net::NetError& e)
{
    using Kind = net::NetError::Kind;
    switch (e.kind()) {
    case Kind::TimedOut:
    case Kind::Deadline: return {FailureKind::TimedOut, {}};
    case Kind::Closed: return {FailureKind::Plain, {}, "连接被对方关闭"};
    case Kind::TooLarge: return {FailureKind::Malformed, {}, "应答过大"};
    case Kind::Protocol: return {FailureKind::Malformed, {}};
    case Kind::Stopped: return {FailureKind::Plain, {}, "已停止"};
    case Kind::Tls: return {FailureKind::Plain, {}, "安全连接（TLS）失败"};
    case Kind::Proxy:
        return e.code() == ECONNREFUSED ? Failure{FailureKind::Refused, {}, "代理服务器拒绝连接"}
                                        : Failure{FailureKind::Plain, {}, "代理服务器出错"};
    case Kind::Status: return {FailureKind::Plain, {}};
    case Kind::Socket: break;
    }
    switch (e.code()) {
    case ECONNREFUSED: return {FailureKind::Refused, {}};
    case ETIMEDOUT: return {FailureKind::TimedOut, {}};
    case EAI_NONAME: return {FailureKind::NameNotFound, {}};
    case EAI_AGAIN:
    case EAI_FAIL: return {FailureKind::ResolverFailed, {}};
    case ENETUNREACH:
    case EHOSTUNREACH: return {FailureKind::Plain, {}, "网络不可达"};
    case ECONNRESET: return {FailureKind::Plain, {}, "连接被重置"};
    default: return {FailureKind::Plain, {}, "网络错误"};
    }
}

// The kind and detail error stands for; the reason is left to failureReason.
Failure classified(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const KindedFailure& e) {
        return {e.kind(), {}, e.detail()};
    } catch (const net::HttpStatusError& e) {
        if (isRefusal(e))
            return {FailureKind::Blocked, {}, refusalDetail(e)};
        // The fetch gives an answer without a status line when none came within the bound.
        if (e.statusLine().empty())
            return {FailureKind::TimedOut, {}};
        return {FailureKind::Plain, {}, "服务器应答 " + std::to_string(e.code())};
    } catch (const net::NetError& e) {
        return ofNetError(e);
    } catch (const text::DomainNameError& e) {
        return {FailureKind::InvalidInput, {}, e.what()};
    } catch (...) {
        return {FailureKind::Plain, {}};
    }
}

} // namespace

std::string failureReason(const std::exception_ptr& error, int readTimeoutMs)
{
    try {
        std::rethrow_exception(error);
    } catch (const net::HttpStatusError& e) {
        if (isRefusal(e)) {
            std::string why = std::string(kBlocked) + statusOf(e);
            if (!e.retryAfter().empty())
                why += " (Retry-After: " + e.retryAfter() + ")";
            return why;
        }
        // The fetch gives an answer without a status line when none came within the bound.
        if (e.statusLine().empty())
            return "no status line within " + std::to_string(readTimeoutMs) + " ms";
        return e.statusLine();
    } catch (const net::NetError& e) {
        if (e.kind() == net::NetError::Kind::TimedOut)
            return std::string(e.what()) + " (no data for " + std::to_string(readTimeoutMs) + " ms)";
        return e.what();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

std::string refusalOf(const std::string& why)
{
    return why.starts_with(kBlocked) ? why.substr(kBlocked.size()) : why;
}

FailureKind failureKind(const std::exception_ptr& error)
{
    return classified(error).kind;
}

Failure failureOf(const std::exception_ptr& error, int readTimeoutMs)
{
    Failure failure = classified(error);
    failure.reason = failureReason(error, readTimeoutMs);
    if (failure.reason.empty())
        failure.reason = "unknown failure";
    return failure;
}

std::string_view failureKindText(FailureKind kind)
{
    switch (kind) {
    case FailureKind::Plain: return "查询失败";
    case FailureKind::Blocked: return "被拦截";
    case FailureKind::SwitchedOff: return "已关闭";
    case FailureKind::Retired: return kRetiredShown;
    case FailureKind::Unrecognised: return "页面无法识别";
    case FailureKind::Refused: return "连接被拒绝";
    case FailureKind::TimedOut: return "网络超时";
    case FailureKind::NameNotFound: return "找不到主机";
    case FailureKind::ResolverFailed: return "域名解析失败";
    case FailureKind::NoWhoisServer: return "没有找到 whois 服务器";
    case FailureKind::Malformed: return "应答格式错误";
    case FailureKind::InvalidInput: return "输入无效";
    }
    return "查询失败";
}

std::string failureText(const Failure& failure)
{
    if (failure.detail.empty())
        return std::string(failureKindText(failure.kind));
    if (failure.kind == FailureKind::NoWhoisServer || failure.kind == FailureKind::InvalidInput)
        return failure.detail;
    return std::string(failureKindText(failure.kind)) + "：" + failure.detail;
}

} // namespace kaldrani::fetch
