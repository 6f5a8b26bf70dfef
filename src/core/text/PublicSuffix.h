#pragma once

#include <string>
#include <string_view>

namespace kaldrani::text {

// By the Public Suffix List (libpsl: the system's copy when newer than its own). Hosts are
// in A-labels, lower case.

// The domain a registry holds for host: the longest suffix of it the list's ICANN section
// names, with one label more ("www.example.com.cn" -> "example.com.cn", "a.github.io" ->
// "github.io"); host itself when it is such a suffix or has no label more.
std::string registeredDomain(std::string_view host);

// The domain one owner controls, by the whole list, private section included ("a.github.io"
// -> "a.github.io", "www.example.co.uk" -> "example.co.uk"); host itself when it is a
// public suffix.
std::string registrableDomain(std::string_view host);

// Whether host is a public suffix itself ("com", "com.cn", "github.io"), or a name of one
// label, which the list's default rule makes one.
bool isPublicSuffix(std::string_view host);

} // namespace kaldrani::text
