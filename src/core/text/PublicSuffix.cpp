#include "core/text/PublicSuffix.h"

#include <libpsl.h>

namespace kaldrani::text {

namespace {

const psl_ctx_t* list()
{
    // Loaded once for the process and never freed: other threads may be reading it at exit.
    static const psl_ctx_t* const context = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return context;
}

bool isSuffix(const std::string& name, int type)
{
    const psl_ctx_t* psl = list();
    return psl == nullptr ? name.find('.') == std::string::npos : psl_is_public_suffix2(psl, name.c_str(), type) != 0;
}

// The longest suffix of host that is public under type, with one label more.
std::string withOneLabelMore(std::string_view host, int type)
{
    const std::string name(host);
    std::size_t previous = std::string::npos;
    for (std::size_t start = 0;;) {
        if (isSuffix(name.substr(start), type))
            return previous == std::string::npos ? name : name.substr(previous);
        const std::size_t dot = name.find('.', start);
        if (dot == std::string::npos)
            return name;
        previous = start;
        start = dot + 1;
    }
}

} // namespace

std::string registeredDomain(std::string_view host)
{
    return withOneLabelMore(host, PSL_TYPE_ICANN);
}

std::string registrableDomain(std::string_view host)
{
    return withOneLabelMore(host, PSL_TYPE_ANY);
}

bool isPublicSuffix(std::string_view host)
{
    return isSuffix(std::string(host), PSL_TYPE_ANY);
}

} // namespace kaldrani::text
