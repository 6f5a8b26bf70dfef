#include "core/net/OpenSslContext.h"

#include "core/net/OpenSslSessions.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <cerrno>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kaldrani::net::openssl {

namespace {

constexpr const char* kTls13Suites = "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384";

std::mutex g_mutex;
SSL_CTX* g_context = nullptr; // lives as long as the process: connections may share it on any thread
std::vector<std::string> g_anchorFiles;

void loadAnchor(SSL_CTX* context, const std::string& pemFile)
{
    if (SSL_CTX_load_verify_locations(context, pemFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        throw std::runtime_error("TLS: cannot read trust anchors from \"" + pemFile + "\".");
    }
}

// The system's trust anchors, as the library's default paths name them (SSL_CERT_FILE and
// SSL_CERT_DIR first). The hashed directory is read lazily, one file per issuer a
// verification asks for; the bundle file is parsed whole at once, every certificate of it
// (some 40 ms of each process's start here). The bundle is read only where the directory
// has no hashed names, or where the user named a bundle of their own; otherwise it holds the
// same certificates as the directory, as update-ca-certificates writes both.
bool hasHashedNames(const std::string& directories)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = directories.find(':', start);
        std::error_code error;
        for (std::filesystem::directory_iterator it(directories.substr(start, end - start), error), last;
             !error && it != last; it.increment(error)) {
            const std::string name = it->path().filename().string();
            // 8 hex digits, a dot and a number: how c_rehash and openssl rehash name links.
            if (name.size() >= 10 && name[8] == '.'
                && std::all_of(name.begin(), name.begin() + 8, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })
                && std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return true;
        }
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

void loadSystemAnchors(SSL_CTX* context)
{
    const auto fromEnvironment = [](const char* variable, const char* otherwise) {
        const char* value = std::getenv(variable);
        return std::string(value && *value ? value : otherwise);
    };
    const std::string directories = fromEnvironment(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    const std::string file = fromEnvironment(X509_get_default_cert_file_env(), X509_get_default_cert_file());
    std::error_code error;
    const bool ownFile = std::filesystem::weakly_canonical(file, error)
                         != std::filesystem::weakly_canonical(X509_get_default_cert_file(), error);
    // Either may be missing, as the library's own default paths allow.
    if (ownFile || !hasHashedNames(directories))
        SSL_CTX_load_verify_file(context, file.c_str());
    SSL_CTX_load_verify_dir(context, directories.c_str());
    ERR_clear_error();
}

// A name from a certificate as text that cannot hide its end: a NUL or another control
// byte would cut the reason short or hide what follows, so it is shown as \xHH.
std::string shownName(const unsigned char* bytes, int size)
{
    std::string out;
    for (int i = 0; i < size; ++i) {
        const unsigned char c = bytes[i];
        if (c < 0x20 || c == 0x7f || c == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The names a certificate is for: its DNS and IP subject names, else its common name. A DNS
// name written as an address is marked so, for it never matches that address.
std::string namesOf(X509* certificate)
{
    std::string names;
    const auto add = [&names](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
    using Names = GENERAL_NAMES;
    std::unique_ptr<Names, void (*)(Names*)> alternatives(
        static_cast<Names*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)),
        [](Names* n) { GENERAL_NAMES_free(n); });
    if (alternatives) {
        for (int i = 0; i < sk_GENERAL_NAME_num(alternatives.get()); ++i) {
            const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives.get(), i);
            if (name->type == GEN_DNS) {
                const ASN1_IA5STRING* dns = name->d.dNSName;
                const std::string shown = shownName(ASN1_STRING_get0_data(dns), ASN1_STRING_length(dns));
                in6_addr ignored;
                const bool address = ::inet_pton(AF_INET, shown.c_str(), &ignored) == 1
                                     || ::inet_pton(AF_INET6, shown.c_str(), &ignored) == 1;
                add(address ? shown + " (as a name, not an address)" : shown);
            } else if (name->type == GEN_IPADD) {
                const ASN1_OCTET_STRING* ip = name->d.iPAddress;
                const unsigned char* b = ASN1_STRING_get0_data(ip);
                char text[INET6_ADDRSTRLEN] = {};
                if (ASN1_STRING_length(ip) == 4 && ::inet_ntop(AF_INET, b, text, sizeof text))
                    add(text);
                else if (ASN1_STRING_length(ip) == 16 && ::inet_ntop(AF_INET6, b, text, sizeof text))
                    add(text);
            }
        }
    }
    if (names.empty()) {
        char common[256] = {};
        const int size =
            X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common, sizeof common - 1);
        if (size > 0)
            names = shownName(reinterpret_cast<const unsigned char*>(common), size);
    }
    return names.empty() ? "no name" : names;
}

// Keeps the names of the server's own certificate where the failure text can find them:
// after a failed handshake the connection no longer holds the certificate.
int rememberNames(int preverified, X509_STORE_CTX* store)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* names = ssl ? static_cast<std::string*>(SSL_get_app_data(ssl)) : nullptr;
    if (names && X509_STORE_CTX_get_error_depth(store) == 0)
        if (X509* certificate = X509_STORE_CTX_get_current_cert(store))
            *names = namesOf(certificate);
    return preverified;
}

} // namespace

SSL_CTX* clientContext()
{
    const std::lock_guard lock(g_mutex);
    if (g_context)
        return g_context;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        throw std::runtime_error("TLS: cannot set up the library.");
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // AES-128-GCM first, as Go's crypto/tls orders TLS 1.3 suites on CPUs with AES
    // instructions (golang/go#41181, 2020) and as RFC 8446 9.1 makes it the one suite
    // every peer must have. The library's default puts
    // AES-256-GCM first, whose SHA-384 key schedule has no CPU instructions to run on, so
    // each handshake costs more for no safety a client of public pages needs.
    SSL_CTX_set_ciphersuites(context, kTls13Suites);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, rememberNames);
    loadSystemAnchors(context);
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A record's header and body in one read, and the records already there with them,
    // rather than two reads per record; a wait must then ask SSL_has_pending first.
    SSL_CTX_set_read_ahead(context, 1);
    // Many servers end without close_notify; the HTTP framing, not TLS, says whether a
    // body is whole.
    SSL_CTX_set_options(context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    enableSessionStore(context);
    try {
        if (const char* file = std::getenv("KALDRANI_CA_FILE"); file && *file)
            loadAnchor(context, file);
        for (const std::string& file : g_anchorFiles)
            loadAnchor(context, file);
    } catch (...) {
        SSL_CTX_free(context);
        throw;
    }
    g_context = context;
    return g_context;
}

void addTrustAnchorFile(const std::string& pemFile)
{
    {
        const std::lock_guard lock(g_mutex);
        if (g_context) {
            loadAnchor(g_context, pemFile);
            return;
        }
        // Checked now, so that a bad file is named where it was given.
        SSL_CTX* probe = SSL_CTX_new(TLS_client_method());
        try {
            if (probe)
                loadAnchor(probe, pemFile);
        } catch (...) {
            SSL_CTX_free(probe);
            throw;
        }
        SSL_CTX_free(probe);
        g_anchorFiles.push_back(pemFile);
    }
}

std::string failureText(SSL* ssl, const std::string& host, int sslError)
{
    const long verified = SSL_get_verify_result(ssl);
    if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        const auto* names = static_cast<const std::string*>(SSL_get_app_data(ssl));
        ERR_clear_error();
        return "TLS: certificate is for " + (names && !names->empty() ? *names : std::string("another name"))
               + ", not " + host;
    }
    if (verified != X509_V_OK) {
        ERR_clear_error();
        return std::string("TLS: ") + X509_verify_cert_error_string(verified);
    }
    const unsigned long queued = ERR_peek_last_error();
    ERR_clear_error();
    switch (ERR_GET_REASON(queued)) {
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_UNSUPPORTED_PROTOCOL:
    case SSL_R_NO_PROTOCOLS_AVAILABLE:
        return "TLS: the server offers no protocol version this program accepts (TLS 1.2 or later)";
    case SSL_R_WRONG_VERSION_NUMBER:
    case SSL_R_PACKET_LENGTH_TOO_LONG:
        return "TLS: the server does not speak TLS on this port";
    default: break;
    }
    if (queued != 0) {
        if (const char* reason = ERR_reason_error_string(queued))
            return std::string("TLS: ") + reason;
    }
    if (sslError == SSL_ERROR_SYSCALL || sslError == SSL_ERROR_ZERO_RETURN)
        return "TLS: the server closed the connection during the handshake";
    return "TLS: handshake failed";
}

void checkPeerFor(SSL* ssl, const std::string& host, std::string* certificateNames)
{
    SSL_set_app_data(ssl, certificateNames);
    in6_addr literal{};
    if (::inet_pton(AF_INET, host.c_str(), &literal) == 1 || ::inet_pton(AF_INET6, host.c_str(), &literal) == 1) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
        return;
    }
    SSL_set_tlsext_host_name(ssl, host.c_str());
    // "*" only as a whole label: "a*.example" must not stand for "ab.example" (RFC 6125 7.2).
    SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(ssl, host.c_str());
}

} // namespace kaldrani::net::openssl
