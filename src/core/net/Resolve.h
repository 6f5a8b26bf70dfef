#pragma once

#include <string>
#include <vector>

namespace kaldrani::net {

// The IPv4 and IPv6 addresses host resolves to (A and AAAA), as text, IPv4 first, each
// once. Waits at most timeoutMs. Raises NetError of kind Socket with the EAI_ code in
// code(), as lookUpHost does (Resolver.h): EAI_NONAME when the name does not resolve,
// EAI_AGAIN when the name servers failed or did not answer within timeoutMs, EAI_FAIL when
// their answer is malformed.
std::vector<std::string> resolveAddresses(const std::string& host, int timeoutMs);

} // namespace kaldrani::net
