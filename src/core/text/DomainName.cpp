#include "core/text/DomainName.h"

#include "core/text/Ascii.h"
#include "core/text/Encoding.h"

#include <idn2.h>

#include <cstdlib>
#include <memory>

namespace kaldrani::text {

namespace {

struct FreeIdn2 {
    void operator()(char* p) const { idn2_free(p); }
};
using Idn2Text = std::unique_ptr<char, FreeIdn2>;

[[noreturn]] void invalid(const std::string& why)
{
    throw DomainNameError("域名无效：" + why);
}

// libidn2's refusals in the user's words; its own texts are English.
std::string idn2Reason(int rc)
{
    switch (rc) {
    case IDN2_TOO_BIG_LABEL: return "某一级超过 63 个字符";
    case IDN2_TOO_BIG_DOMAIN: return "整个域名超过 253 个字符";
    case IDN2_ENCODING_ERROR: return "不是有效的 UTF-8 文字";
    case IDN2_NOT_NFC: return "文字不是规范（NFC）形式";
    case IDN2_2HYPHEN: return "某一级的第三、四个字符不能都是连字符";
    case IDN2_HYPHEN_STARTEND: return "某一级以连字符开头或结尾";
    case IDN2_LEADING_COMBINING: return "某一级以组合字符开头";
    case IDN2_BIDI: return "从右到左的文字用法不符合规则";
    case IDN2_INVALID_ALABEL:
    case IDN2_ALABEL_ROUNDTRIP_FAILED:
    case IDN2_PUNYCODE_BAD_INPUT:
    case IDN2_PUNYCODE_BIG_OUTPUT:
    case IDN2_PUNYCODE_OVERFLOW: return "A-label（xn--）无效";
    case IDN2_DISALLOWED:
    case IDN2_CONTEXTJ:
    case IDN2_CONTEXTO:
    case IDN2_CONTEXTJ_NO_RULE:
    case IDN2_CONTEXTO_NO_RULE:
    case IDN2_UNASSIGNED:
    case IDN2_INVALID_TRANSITIONAL:
    case IDN2_INVALID_NONTRANSITIONAL: return "含有域名中不允许的字符";
    default: return "不是有效的域名";
    }
}

// The domain in A-labels, as IDNA 2008 lookup makes it. idn2 checks each label's
// characters, the bidi and joiner rules, the label and name lengths.
std::string toAscii(const std::string& name)
{
    char* out = nullptr;
    const int rc = idn2_to_ascii_8z(name.c_str(), &out,
                                    IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL | IDN2_USE_STD3_ASCII_RULES);
    const Idn2Text owned(out);
    if (rc != IDN2_OK)
        invalid(idn2Reason(rc));
    return asciiLower(owned.get());
}

std::string toUnicode(const std::string& ascii)
{
    char* out = nullptr;
    const int rc = idn2_to_unicode_8z8z(ascii.c_str(), &out, 0);
    const Idn2Text owned(out);
    if (rc != IDN2_OK)
        invalid(idn2Reason(rc));
    return owned.get();
}

// The typed text with blanks around it and one final "." dropped; raises for an empty
// text, bad UTF-8 and an ASCII character no name may hold (naming it), "_" allowed only
// when underscore.
std::string_view checkedText(std::string_view typed, bool underscore)
{
    std::string_view name = typed;
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
        name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.remove_suffix(1);
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    if (name.empty())
        invalid("没有输入域名");
    if (!isValidUtf8(name))
        invalid("不是有效的 UTF-8 文字");
    // libidn2 2.3 silently drops some ASCII (a blank, "_") instead of refusing it.
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '.' || (underscore && c == '_'))
            continue;
        if (c == ' ' || c == '\t')
            invalid("含有空格");
        if (u < 0x20 || u == 0x7F)
            invalid("含有控制字符");
        invalid(std::string("含有不允许的字符“") + c + "”");
    }
    return name;
}

void checkLabels(std::string_view ascii)
{
    if (ascii.empty() || ascii.front() == '.' || ascii.find("..") != std::string_view::npos)
        invalid("各级不能为空");
}

} // namespace

DomainForms domainForms(std::string_view typed)
{
    const std::string text = asciiLower(checkedText(typed, false));
    std::string ascii = toAscii(text);
    // An ideographic full stop typed as the separator is a dot by now.
    if (!ascii.empty() && ascii.back() == '.')
        ascii.pop_back();
    if (ascii.find('.') == std::string::npos || ascii.front() == '.' || ascii.find("..") != std::string::npos)
        invalid("至少需要两级，且各级不能为空");
    const std::string unicode = toUnicode(ascii);
    // An A-label that idn2 let through must still be the encoding of a valid U-label:
    // going round once more gives the same name back.
    if (toAscii(unicode) != ascii)
        invalid("A-label 与其 Unicode 形式不符");
    return {unicode, ascii};
}

DomainForms hostForms(std::string_view typed)
{
    const std::string text = asciiLower(checkedText(typed, true));
    if (text.find('_') == std::string::npos) {
        std::string ascii = toAscii(text);
        if (!ascii.empty() && ascii.back() == '.')
            ascii.pop_back();
        checkLabels(ascii);
        const std::string unicode = toUnicode(ascii);
        if (toAscii(unicode) != ascii)
            invalid("A-label 与其 Unicode 形式不符");
        return {unicode, ascii};
    }
    // A name with "_" is no IDN: it is taken as typed, its lengths checked.
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            invalid("含有“_”的名字只能由 ASCII 字符组成");
    checkLabels(text);
    if (text.size() > 253)
        invalid("整个域名超过 253 个字符");
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        if (dot - start > 63)
            invalid("某一级超过 63 个字符");
        start = dot + 1;
    }
    return {text, text};
}

} // namespace kaldrani::text
