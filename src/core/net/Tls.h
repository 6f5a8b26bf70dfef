#pragma once

#include <string>

// TLS as the program sees it. All of it lives in a library of the program's own,
// libkaldrani-tls.so, loaded at the first TLS use, so that a program that never speaks TLS
// never loads OpenSSL.
namespace kaldrani::net {

class TlsLibrary;

// The TLS library, loaded on the first call: one the program links, else the one
// installed beside the programs (lib/kaldrani/plugins), else one in the program's own
// folder (the build tree). Raises NetError of kind Tls naming the library and why when it
// cannot be loaded or is of another build; every later call raises the same.
TlsLibrary& tlsLibrary();

// Adds the certificates of a PEM file as trust anchors for every later connection (a
// company proxy's, or the tests' own authority); loads the library. Raises NetError of
// kind Tls naming the file when it holds no certificate that can be read, or as
// tlsLibrary() does. KALDRANI_CA_FILE, when set, is added the same way at the first TLS use.
void addTrustAnchorFile(const std::string& pemFile);

// Forgets every TLS session kept for resumption; nothing when the library is not loaded.
void clearSessionStore();

// What a TLS session is kept under for resumption: the server's name and port, and the
// route to it (empty: direct; else which proxy, its credentials included), so that a
// server reached by two routes never sees one session offered on both.
std::string tlsSessionKey(const std::string& host, int port, const std::string& route);

} // namespace kaldrani::net
