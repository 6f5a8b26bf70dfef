#pragma once

typedef struct ssl_st SSL;

// OpenSSL on a socket that never raises SIGPIPE, for the TLS library's client sessions and
// the stand-in's server ones alike (each builds this file in).
namespace kaldrani::net::openssl {

// Gives ssl the socket fd (left open when ssl goes) through a BIO that writes with
// MSG_NOSIGNAL, so a peer gone mid-write fails the write instead of raising SIGPIPE.
// Returns false when the library cannot make it.
bool setSocketWithoutSignal(SSL* ssl, int fd);

} // namespace kaldrani::net::openssl
