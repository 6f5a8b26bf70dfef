#pragma once

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// Inside the TLS library: OpenSSL's client set-up, shared by every session of the process.
namespace kaldrani::net::openssl {

// The one client context every session shares: the system's trust store plus any trust
// anchor added here, the peer's certificate always verified, TLS 1.2 at least.
// KALDRANI_CA_FILE, when set, is added when it is first made. Raises std::runtime_error
// with the reason ("TLS: cannot read trust anchors from ...") when it cannot be made.
SSL_CTX* clientContext();

// Adds the certificates of a PEM file as trust anchors for every later session (a company
// proxy's, or the tests' own authority). Raises std::runtime_error naming the file when it
// holds no certificate that can be read.
void addTrustAnchorFile(const std::string& pemFile);

// Makes ssl check the peer's certificate for host: its address when host is an IP literal,
// else the name (sent as SNI too), wildcards only as a whole left-most label.
void checkPeerFor(SSL* ssl, const std::string& host, std::string* certificateNames);

// Why a handshake failed, for a person: "TLS: certificate has expired", "TLS: certificate
// is for other.example, not a.example", ... Takes the connection after a failed
// SSL_connect, the name asked for and the SSL error code.
std::string failureText(SSL* ssl, const std::string& host, int sslError);

} // namespace kaldrani::net::openssl
