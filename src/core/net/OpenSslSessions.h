#pragma once

#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

// Inside the TLS library: resumption. The last session (ticket) each server gave is kept
// for the process under the key the program names (the server's name, port and the route
// to it), so the next connection by the same route skips the full handshake, and a server
// reached by two routes cannot link them by a ticket.
namespace kaldrani::net::openssl {

// Makes context hand every new client session to the store.
void enableSessionStore(SSL_CTX* context);

// Offers on ssl, before its handshake, the session kept for key, and files the sessions
// it receives under key, the newest replacing the one kept. A ticket may be offered again
// until a newer one arrives, as servers with stateless tickets allow.
void offerStoredSession(SSL* ssl, const std::string& key);

// Forgets every session kept.
void forgetSessions();

} // namespace kaldrani::net::openssl
