#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kaldrani::fetch {

// How a failed query failed. Plain for anything the others do not name; Blocked when the
// service refused to answer (a 429, a verification page, a registry's rate limit);
// SwitchedOff when the user's profile switched it off and nothing was asked; Retired when
// the profile says the service is gone, and nothing was asked either; Unrecognised for a
// page the profile's reader does not understand; Refused for a connection refused;
// TimedOut for a wait or a deadline that ran out; NameNotFound for a host name that does
// not exist; ResolverFailed when the name servers gave no usable answer; NoWhoisServer
// for a TLD with no whois server; Malformed for an answer that cannot be read; InvalidInput
// for a typed text nothing was sent for. failureKindText gives each its one text.
enum class FailureKind {
    Plain,
    Blocked,
    SwitchedOff,
    Retired,
    Unrecognised,
    Refused,
    TimedOut,
    NameNotFound,
    ResolverFailed,
    NoWhoisServer,
    Malformed,
    InvalidInput,
};

// Why a query failed: how, the reason (the system's own words, for --why and the logs),
// which is never empty, and for the user what the kind's text leaves open, in Chinese
// ("需要验证", "没有找到 .xx 的 whois 服务器"), empty when the kind says it all.
struct Failure {
    FailureKind kind = FailureKind::Plain;
    std::string reason;
    std::string detail = {};

    bool operator==(const Failure&) const = default;
};

// What a figure's place shows for a retired service instead of its failure value.
inline constexpr std::string_view kRetiredShown = "已停用";

// What a result box shows for a page the profile's reader does not understand.
inline constexpr std::string_view kUnrecognisedShown = "页面无法识别";

// What a query gives back: its value (the failure value when it failed), and its failure
// when it failed.
template <class T>
struct Outcome {
    T value{};
    std::optional<Failure> failure;

    bool failed() const { return failure.has_value(); }
    // The failure's reason; empty when the query did not fail.
    std::string why() const { return failure ? failure->reason : std::string(); }
    // The failure's kind; Plain when the query did not fail.
    FailureKind kind() const { return failure ? failure->kind : FailureKind::Plain; }

    bool operator==(const Outcome&) const = default;
};

} // namespace kaldrani::fetch
