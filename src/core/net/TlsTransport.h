#pragma once

#include <cstddef>
#include <memory>
#include <string>

// What the TLS library (libkaldrani-tls.so, loaded at the first TLS use: Tls.h) hands the
// program: client sessions over sockets the program connected and waits on itself. Nothing
// here raises across the library's edge; each failure is a value with its reason.
namespace kaldrani::net {

// The end of one step of a session.
struct TlsStep {
    enum class State {
        Done,        // the step completed: bytes were read or written (bytes says how many)
        WantRead,    // call again once the socket is readable
        WantWrite,   // call again once the socket is writable
        Closed,      // the peer said goodbye (reads only)
        SystemError, // the socket failed: systemError is its errno
        Failed,      // TLS failed: reason says why, for a person ("TLS: certificate has expired")
    };
    State state = State::Done;
    std::size_t bytes = 0;
    int systemError = 0;
    std::string reason;
};

// One TLS client session on a connected non-blocking socket, which it never closes.
class TlsSession {
public:
    virtual ~TlsSession() = default;

    // Goes on with the handshake: Done once it completed, the peer's certificate verified.
    virtual TlsStep handshake() = 0;
    // Reads up to size bytes of the peer's data into into.
    virtual TlsStep read(char* into, std::size_t size) = 0;
    // Writes up to size bytes; Done with bytes > 0 once some were taken.
    virtual TlsStep write(const char* from, std::size_t size) = 0;

    // The handshake resumed a session kept from an earlier connection.
    virtual bool resumed() const = 0;
    // Bytes of data already decrypted, or records already read from the socket: no poll of
    // the socket would see them.
    virtual bool holdsUnread() const = 0;
    // Data already decrypted (a subset of holdsUnread).
    virtual bool holdsData() const = 0;
    // The peer's goodbye (close_notify) has been read.
    virtual bool goodbyeReceived() const = 0;

    enum class Look {
        Data,    // the peer sent data
        Nothing, // nothing but records without data (a ticket), or nothing yet
        Ended,   // the peer said goodbye, or the session failed
    };
    // Looks at what waits without waiting for more and without taking any data.
    virtual Look look() = 0;

    // The day (UTC, "YYYY-MM-DD") the verified peer certificate runs out and its issuer's
    // organisation (else its common name). False, with reason, when it cannot be read.
    virtual bool peerCertificate(std::string& expires, std::string& issuer, std::string& reason) const = 0;
};

// The library's one object, for the whole process.
class TlsLibrary {
public:
    // A session for the socket fd, checking the peer's certificate for host (an IP
    // literal: its address) and offering the session kept under sessionKey, filing the
    // ones it receives there. Null, with reason, when the library cannot make one.
    virtual std::unique_ptr<TlsSession> open(int fd, const std::string& host, const std::string& sessionKey,
                                             std::string& reason) = 0;
    // Trusts the certificates of a PEM file for every later session. False, with reason,
    // when the file holds none that can be read.
    virtual bool addTrustAnchorFile(const std::string& pemFile, std::string& reason) = 0;
    // Forgets every session kept for resumption.
    virtual void forgetSessions() = 0;
    // The library's client context (an OpenSSL SSL_CTX), for measurements only.
    virtual void* nativeContext() = 0;

protected:
    ~TlsLibrary() = default;
};

// Raised whenever TlsLibrary, TlsSession or TlsStep changes, so that a library of another
// build is refused instead of called wrongly.
inline constexpr int kTlsLibraryLayout = 1;

// The library's one exported function: extern "C" TlsLibrary* NAME(int layout), null when
// layout is not the library's own.
inline constexpr const char* kTlsLibraryEntrySymbol = "kaldrani_tls_library";

} // namespace kaldrani::net
