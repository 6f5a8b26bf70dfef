#include "core/text/HtmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

namespace kaldrani::text {

namespace {

// libxml2 sets up its globals once, before any thread parses.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// libxml2 prints some complaints itself, past the structured handler.
void silentGeneric(void*, const char*, ...) { }

// Keeps libxml2's complaint for our error instead of letting it print to stderr.
void keepError(void* userData, xmlErrorPtr error)
{
    auto* message = static_cast<std::string*>(userData);
    if (error && error->message && message->empty()) {
        *message = error->message;
        while (!message->empty() && (message->back() == '\n' || message->back() == ' '))
            message->pop_back();
    }
}

struct ContextFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
struct XmlFree {
    void operator()(xmlChar* s) const { xmlFree(s); }
};
using Context = std::unique_ptr<xmlXPathContext, ContextFree>;
using Object = std::unique_ptr<xmlXPathObject, ObjectFree>;
using XmlString = std::unique_ptr<xmlChar, XmlFree>;

std::string taken(xmlChar* s)
{
    const XmlString owned(s);
    return owned ? std::string(reinterpret_cast<const char*>(owned.get())) : std::string();
}

int boundedSize(std::string_view bytes, const HtmlLimits& limits)
{
    if (bytes.size() > std::min<std::size_t>(limits.maxBytes, INT_MAX))
        throw MarkupError(MarkupError::Kind::TooLarge,
                          "document of " + std::to_string(bytes.size()) + " bytes is over the bound of "
                              + std::to_string(limits.maxBytes));
    return static_cast<int>(bytes.size());
}

bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

} // namespace

XPath::XPath(std::string_view expression) : m_text(expression)
{
    initialiseOnce();
    std::string complaint;
    xmlSetGenericErrorFunc(nullptr, silentGeneric);
    const Context context(xmlXPathNewContext(nullptr));
    if (!context)
        throw MarkupError(MarkupError::Kind::BadExpression, "XPath: out of memory");
    context->userData = &complaint;
    context->error = keepError;
    // An expression with a NUL inside would be cut there without a word.
    if (m_text.find('\0') == std::string::npos)
        m_compiled = xmlXPathCtxtCompile(context.get(), reinterpret_cast<const xmlChar*>(m_text.c_str()));
    if (!m_compiled)
        throw MarkupError(MarkupError::Kind::BadExpression,
                          "XPath: " + (complaint.empty() ? std::string("Invalid expression") : complaint));
}

XPath::~XPath()
{
    if (m_compiled)
        xmlXPathFreeCompExpr(m_compiled);
}

XPath::XPath(XPath&& other) noexcept : m_text(std::move(other.m_text)), m_compiled(std::exchange(other.m_compiled, nullptr)) { }

XPath& XPath::operator=(XPath&& other) noexcept
{
    if (this != &other) {
        if (m_compiled)
            xmlXPathFreeCompExpr(m_compiled);
        m_text = std::move(other.m_text);
        m_compiled = std::exchange(other.m_compiled, nullptr);
    }
    return *this;
}

std::string HtmlNode::name() const
{
    if (!m_node || m_node->type != XML_ELEMENT_NODE || !m_node->name)
        return {};
    std::string name(reinterpret_cast<const char*>(m_node->name));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    return name;
}

std::optional<std::string> HtmlNode::attribute(std::string_view name) const
{
    if (!m_node || m_node->type != XML_ELEMENT_NODE)
        return std::nullopt;
    const std::string wanted(name);
    // xmlHasProp, not xmlGetProp alone: an attribute that is present but empty is a value.
    if (!xmlHasProp(m_node, reinterpret_cast<const xmlChar*>(wanted.c_str())))
        return std::nullopt;
    return taken(xmlGetProp(m_node, reinterpret_cast<const xmlChar*>(wanted.c_str())));
}

std::string HtmlNode::text() const
{
    return m_node ? taken(xmlNodeGetContent(m_node)) : std::string();
}

HtmlDocument HtmlDocument::html(std::string_view bytes, const HtmlLimits& limits)
{
    initialiseOnce();
    const int size = boundedSize(bytes, limits);
    // No network, no messages on stderr, recovered as a browser recovers; the bytes are
    // UTF-8 whatever a <meta> in them says.
    constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                            | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT;
    xmlDoc* doc = size > 0 ? htmlReadMemory(bytes.data(), size, nullptr, "UTF-8", options) : nullptr;
    if (!doc)
        doc = htmlNewDocNoDtD(nullptr, nullptr);
    if (!doc)
        throw MarkupError(MarkupError::Kind::Unparsable, "out of memory");
    return HtmlDocument(doc, limits.maxXPathSteps);
}

HtmlDocument HtmlDocument::xml(std::string_view bytes, const HtmlLimits& limits)
{
    initialiseOnce();
    const int size = boundedSize(bytes, limits);
    // Refused before the parser sees it: without a DTD no entity can be declared, so none
    // can be expanded or fetched, however the parser treats them.
    if (bytes.find("<!DOCTYPE") != std::string_view::npos)
        throw MarkupError(MarkupError::Kind::Unparsable, "a document type declaration is not accepted");
    constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_COMPACT;
    xmlDoc* doc = size > 0 ? xmlReadMemory(bytes.data(), size, nullptr, nullptr, options) : nullptr;
    if (!doc)
        throw MarkupError(MarkupError::Kind::Unparsable, "not a well-formed XML document");
    return HtmlDocument(doc, limits.maxXPathSteps);
}

HtmlDocument::~HtmlDocument()
{
    if (m_doc)
        xmlFreeDoc(m_doc);
}

HtmlDocument::HtmlDocument(HtmlDocument&& other) noexcept
    : m_doc(std::exchange(other.m_doc, nullptr)), m_maxSteps(other.m_maxSteps)
{
}

HtmlDocument& HtmlDocument::operator=(HtmlDocument&& other) noexcept
{
    if (this != &other) {
        if (m_doc)
            xmlFreeDoc(m_doc);
        m_doc = std::exchange(other.m_doc, nullptr);
        m_maxSteps = other.m_maxSteps;
    }
    return *this;
}

xmlXPathContext* HtmlDocument::context() const
{
    // One context a thread, lent to the document being read: making one registers every
    // XPath function anew, which cost more than reading a small results page.
    thread_local const Context shared = [] {
        Context made(xmlXPathNewContext(nullptr));
        // Keep the objects an evaluation frees for the next one: a class test per element
        // makes and drops several texts.
        if (made)
            xmlXPathContextSetCache(made.get(), 1, -1, 0);
        return made;
    }();
    if (!shared)
        throw MarkupError(MarkupError::Kind::BadExpression, "XPath: out of memory");
    shared->doc = m_doc;
    return shared.get();
}

HtmlNode HtmlDocument::root() const
{
    return HtmlNode(reinterpret_cast<xmlNode*>(m_doc));
}

namespace {

// What expression gives from node (the document when null), evaluated in context, which is
// set for this evaluation alone. Raises MarkupError.
Object evaluated(xmlXPathContext* context, xmlDoc* doc, xmlNode* node, const XPath& expression,
                 xmlXPathCompExpr* compiled, unsigned long maxSteps)
{
    std::string complaint;
    // The handler is the calling thread's own: set where the evaluation runs.
    xmlSetGenericErrorFunc(nullptr, silentGeneric);
    context->node = node ? node : reinterpret_cast<xmlNode*>(doc);
    context->contextSize = -1;
    context->proximityPosition = -1;
    context->userData = &complaint;
    context->error = keepError;
    context->opLimit = maxSteps;
    context->opCount = 0;
    xmlResetError(&context->lastError);
    Object result(xmlXPathCompiledEval(compiled, context));
    context->userData = nullptr;
    context->doc = nullptr;
    // The context's error codes are XPath's own, moved into libxml2's common numbering.
    if (context->lastError.code == static_cast<int>(XML_XPATH_EXPRESSION_OK) + static_cast<int>(XPATH_OP_LIMIT_EXCEEDED))
        throw MarkupError(MarkupError::Kind::TooCostly,
                          "XPath: " + expression.text() + ": over " + std::to_string(maxSteps) + " steps");
    if (!result)
        throw MarkupError(MarkupError::Kind::BadExpression,
                          "XPath: " + expression.text() + ": "
                              + (complaint.empty() ? std::string("evaluation failed") : complaint));
    return result;
}

} // namespace

std::vector<HtmlNode> HtmlDocument::select(const XPath& expression, HtmlNode context) const
{
    const Object result = evaluated(this->context(), m_doc, context.m_node, expression, expression.m_compiled, m_maxSteps);
    std::vector<HtmlNode> nodes;
    if (result->type == XPATH_NODESET && result->nodesetval) {
        nodes.reserve(static_cast<std::size_t>(result->nodesetval->nodeNr));
        for (int i = 0; i < result->nodesetval->nodeNr; ++i)
            nodes.push_back(HtmlNode(result->nodesetval->nodeTab[i]));
    }
    return nodes;
}

std::string HtmlDocument::string(const XPath& expression, HtmlNode context) const
{
    const Object result = evaluated(this->context(), m_doc, context.m_node, expression, expression.m_compiled, m_maxSteps);
    return taken(xmlXPathCastToString(result.get()));
}

bool HtmlDocument::holds(const XPath& expression, HtmlNode context) const
{
    const Object result = evaluated(this->context(), m_doc, context.m_node, expression, expression.m_compiled, m_maxSteps);
    return xmlXPathCastToBoolean(result.get()) != 0;
}

std::string collapsedSpace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool noBreak = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xA0;
        if (isSpace(c) || noBreak) {
            pending = !out.empty();
            i += noBreak ? 1 : 0;
            continue;
        }
        if (pending)
            out += ' ';
        pending = false;
        out += static_cast<char>(c);
    }
    return out;
}

} // namespace kaldrani::text
