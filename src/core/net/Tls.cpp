#include "core/net/Tls.h"

#include "core/net/NetError.h"
#include "core/net/TlsTransport.h"
#include "core/text/Ascii.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

namespace kaldrani::net {

namespace {

std::once_flag g_loaded;
std::atomic<TlsLibrary*> g_library = nullptr;
std::string g_failure;

std::filesystem::path programFolder()
{
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

// The library by the same rules as the trend window's: one the program links, else from
// the program's private folder, never from the system's search path (which could hold
// another build's copy).
TlsLibrary* load(std::string& failure)
{
    const std::string name = KALDRANI_TLS_LIBRARY;
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    std::string reasons;
    const std::filesystem::path folder = programFolder();
    for (const std::filesystem::path& in : {folder / KALDRANI_TLS_LIBRARY_FROM_BIN, folder}) {
        if (handle || folder.empty())
            break;
        const std::string path = (in / name).lexically_normal().string();
        handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            reasons += (reasons.empty() ? "" : "; ") + std::string(why ? why : path);
        }
    }
    if (!handle) {
        failure = "TLS: cannot load " + name + (reasons.empty() ? std::string() : " (" + reasons + ")");
        return nullptr;
    }
    // Kept loaded for good: sessions and the context live as long as the process.
    using Entry = TlsLibrary* (*)(int);
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, kTlsLibraryEntrySymbol));
    TlsLibrary* library = entry ? entry(kTlsLibraryLayout) : nullptr;
    if (!library)
        failure = "TLS: " + name + " is of another build than this program";
    return library;
}

} // namespace

TlsLibrary& tlsLibrary()
{
    std::call_once(g_loaded, [] { g_library = load(g_failure); });
    TlsLibrary* library = g_library.load();
    if (!library)
        throw NetError(NetError::Kind::Tls, g_failure);
    return *library;
}

void addTrustAnchorFile(const std::string& pemFile)
{
    std::string reason;
    if (!tlsLibrary().addTrustAnchorFile(pemFile, reason))
        throw NetError(NetError::Kind::Tls, reason);
}

void clearSessionStore()
{
    // Before any TLS use there is nothing to forget, and nothing to load.
    if (TlsLibrary* library = g_library.load())
        library->forgetSessions();
}

std::string tlsSessionKey(const std::string& host, int port, const std::string& route)
{
    return text::asciiLower(host) + ":" + std::to_string(port) + "\n" + route;
}

} // namespace kaldrani::net
