// The TLS library's own code (libkaldrani-tls.so): the TlsLibrary and TlsSession of
// TlsTransport.h over OpenSSL. The only file of it the program reaches, through its one
// exported function; the program itself never links OpenSSL.
#include "core/net/OpenSslContext.h"
#include "core/net/OpenSslSessions.h"
#include "core/net/OpenSslSocket.h"
#include "core/net/TlsTransport.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kaldrani::net::openssl {

namespace {

TlsStep step(TlsStep::State state)
{
    TlsStep s;
    s.state = state;
    return s;
}

TlsStep failed(std::string reason)
{
    TlsStep s = step(TlsStep::State::Failed);
    s.reason = std::move(reason);
    return s;
}

std::string nameEntry(X509_NAME* name, int nid)
{
    char text[256] = {};
    const int n = X509_NAME_get_text_by_NID(name, nid, text, sizeof text);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

class OpenSslSession final : public TlsSession {
public:
    OpenSslSession(SSL* ssl, std::string host) : m_ssl(ssl), m_host(std::move(host)) { }
    ~OpenSslSession() override { SSL_free(m_ssl); }
    OpenSslSession(const OpenSslSession&) = delete;
    OpenSslSession& operator=(const OpenSslSession&) = delete;

    // The verification writes the certificate's names here, for the failure text.
    std::string* certificateNames() { return &m_names; }

    TlsStep handshake() override
    {
        ERR_clear_error();
        errno = 0;
        const int r = SSL_connect(m_ssl);
        if (r == 1) {
            SSL_set_app_data(m_ssl, nullptr);
            return step(TlsStep::State::Done);
        }
        const int error = SSL_get_error(m_ssl, r);
        if (error == SSL_ERROR_WANT_READ)
            return step(TlsStep::State::WantRead);
        if (error == SSL_ERROR_WANT_WRITE)
            return step(TlsStep::State::WantWrite);
        return failed(failureText(m_ssl, m_host, error));
    }

    TlsStep read(char* into, std::size_t size) override
    {
        ERR_clear_error();
        errno = 0;
        std::size_t got = 0;
        const int r = SSL_read_ex(m_ssl, into, size, &got);
        const int code = errno;
        if (r == 1) {
            TlsStep s = step(TlsStep::State::Done);
            s.bytes = got;
            return s;
        }
        const int error = SSL_get_error(m_ssl, r);
        if (error == SSL_ERROR_ZERO_RETURN)
            return step(TlsStep::State::Closed);
        if (const auto wait = waitFor(error))
            return *wait;
        if (error == SSL_ERROR_SYSCALL && code != 0)
            return systemError(code);
        const unsigned long queued = ERR_peek_last_error();
        ERR_clear_error();
        const char* reason = queued != 0 ? ERR_reason_error_string(queued) : nullptr;
        return failed(std::string("TLS: ") + (reason ? reason : "the connection failed"));
    }

    TlsStep write(const char* from, std::size_t size) override
    {
        ERR_clear_error();
        errno = 0;
        std::size_t n = 0;
        const int r = SSL_write_ex(m_ssl, from, size, &n);
        const int code = errno;
        if (r == 1) {
            TlsStep s = step(TlsStep::State::Done);
            s.bytes = n;
            return s;
        }
        const int error = SSL_get_error(m_ssl, r);
        if (const auto wait = waitFor(error))
            return *wait;
        if (error == SSL_ERROR_SYSCALL && code != 0)
            return systemError(code);
        ERR_clear_error();
        return failed("TLS: the connection failed");
    }

    bool resumed() const override { return SSL_session_reused(m_ssl) == 1; }
    bool holdsUnread() const override { return SSL_pending(m_ssl) > 0 || SSL_has_pending(m_ssl) == 1; }
    bool holdsData() const override { return SSL_pending(m_ssl) > 0; }
    bool goodbyeReceived() const override { return (SSL_get_shutdown(m_ssl) & SSL_RECEIVED_SHUTDOWN) != 0; }

    Look look() override
    {
        // Readable may be a record that holds no data (a ticket, an alert): look through it.
        ERR_clear_error();
        char c;
        std::size_t got = 0;
        const int r = SSL_peek_ex(m_ssl, &c, 1, &got);
        const int error = r == 1 ? SSL_ERROR_NONE : SSL_get_error(m_ssl, r);
        ERR_clear_error();
        if (error == SSL_ERROR_NONE)
            return Look::Data;
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? Look::Nothing : Look::Ended;
    }

    bool peerCertificate(std::string& expires, std::string& issuer, std::string& reason) const override
    {
        X509* certificate = SSL_get0_peer_certificate(m_ssl);
        if (certificate == nullptr) {
            reason = "TLS: the server sent no certificate";
            return false;
        }
        std::tm tm{};
        if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &tm) != 1) {
            reason = "TLS: the certificate's expiry cannot be read";
            return false;
        }
        char day[48];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
        expires = day;
        X509_NAME* name = X509_get_issuer_name(certificate);
        issuer = nameEntry(name, NID_organizationName);
        if (issuer.empty())
            issuer = nameEntry(name, NID_commonName);
        return true;
    }

private:
    static std::optional<TlsStep> waitFor(int sslError)
    {
        if (sslError == SSL_ERROR_WANT_READ)
            return step(TlsStep::State::WantRead);
        if (sslError == SSL_ERROR_WANT_WRITE)
            return step(TlsStep::State::WantWrite);
        return std::nullopt;
    }

    static TlsStep systemError(int code)
    {
        TlsStep s = step(TlsStep::State::SystemError);
        s.systemError = code;
        return s;
    }

    SSL* m_ssl;
    std::string m_host;
    std::string m_names;
};

class OpenSslLibrary final : public TlsLibrary {
public:
    std::unique_ptr<TlsSession> open(int fd, const std::string& host, const std::string& sessionKey,
                                     std::string& reason) override
    {
        try {
            SSL* ssl = SSL_new(clientContext());
            if (ssl == nullptr) {
                reason = "TLS: cannot set up the library.";
                return nullptr;
            }
            auto session = std::make_unique<OpenSslSession>(ssl, host);
            if (!setSocketWithoutSignal(ssl, fd)) {
                reason = "TLS: cannot set up the library.";
                return nullptr;
            }
            offerStoredSession(ssl, sessionKey);
            checkPeerFor(ssl, host, session->certificateNames());
            return session;
        } catch (const std::exception& e) {
            reason = e.what();
            return nullptr;
        }
    }

    bool addTrustAnchorFile(const std::string& pemFile, std::string& reason) override
    {
        try {
            openssl::addTrustAnchorFile(pemFile);
            return true;
        } catch (const std::exception& e) {
            reason = e.what();
            return false;
        }
    }

    void forgetSessions() override { openssl::forgetSessions(); }

    void* nativeContext() override
    {
        try {
            return clientContext();
        } catch (const std::exception&) {
            return nullptr;
        }
    }
};

} // namespace

} // namespace kaldrani::net::openssl

static_assert(std::string_view(kaldrani::net::kTlsLibraryEntrySymbol) == "kaldrani_tls_library");

extern "C" __attribute__((visibility("default"))) kaldrani::net::TlsLibrary* kaldrani_tls_library(int layout)
{
    static kaldrani::net::openssl::OpenSslLibrary library;
    return layout == kaldrani::net::kTlsLibraryLayout ? &library : nullptr;
}
