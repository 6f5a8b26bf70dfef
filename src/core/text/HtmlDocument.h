#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// libxml2's own types, kept out of every includer.
struct _xmlDoc;
struct _xmlNode;
struct _xmlXPathCompExpr;
struct _xmlXPathContext;

namespace kaldrani::text {

// A page or an expression the reader cannot take. The kind says which; the message is
// for a developer's log or a profile's problem line ("XPath: Invalid expression").
class MarkupError : public std::runtime_error {
public:
    enum class Kind {
        TooLarge,      // the bytes are over HtmlLimits::maxBytes
        Unparsable,    // no document came out of them (XML only: HTML always recovers)
        BadExpression, // an XPath that does not compile, or raised while evaluated
        TooCostly,     // an evaluation that went over HtmlLimits::maxXPathSteps
    };

    MarkupError(Kind kind, const std::string& message) : std::runtime_error(message), m_kind(kind) { }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// Bounds on reading outside bytes. The parser also stops descending 256 elements deep (its
// own bound): what lies deeper is not read.
struct HtmlLimits {
    std::size_t maxBytes = 32 * 1024 * 1024;
    // Steps one evaluation may take before it raises TooCostly: a hostile page must not
    // turn a short expression into minutes of work.
    unsigned long maxXPathSteps = 50'000'000;
};

// An XPath 1.0 expression, compiled once and evaluated on any number of documents.
// Not copyable; movable. Evaluation never changes it, so one may serve several threads.
class XPath {
public:
    // Compiles expression. Raises MarkupError(BadExpression) naming libxml2's complaint
    // when it is not XPath 1.0.
    explicit XPath(std::string_view expression);
    ~XPath();
    XPath(XPath&&) noexcept;
    XPath& operator=(XPath&&) noexcept;
    XPath(const XPath&) = delete;
    XPath& operator=(const XPath&) = delete;

    // The expression as written.
    const std::string& text() const { return m_text; }

private:
    friend class HtmlDocument;
    std::string m_text;
    _xmlXPathCompExpr* m_compiled = nullptr;
};

// One element (or attribute, or text) of an HtmlDocument. Valid while its document lives.
class HtmlNode {
public:
    HtmlNode() = default;

    bool valid() const { return m_node != nullptr; }
    // The element's name in lower case ("div"); "" for a node that is not an element.
    std::string name() const;
    // The attribute's value, entities decoded; nothing when the element has none of that name.
    std::optional<std::string> attribute(std::string_view name) const;
    // Every piece of text below the node, in document order, as the XPath string() of it.
    std::string text() const;

    bool operator==(const HtmlNode&) const = default;

private:
    friend class HtmlDocument;
    explicit HtmlNode(_xmlNode* node) : m_node(node) { }
    _xmlNode* m_node = nullptr;
};

// A parsed page: libxml2's HTML parser (or its XML parser, for sitemaps and feeds) over
// UTF-8 bytes, with no network, no external entities, and errors recovered as a browser
// would. Not copyable; movable.
class HtmlDocument {
public:
    // Parses bytes as HTML in UTF-8 (a <meta charset> inside is not obeyed: the fetch has
    // already decoded the page). Raises MarkupError(TooLarge) over limits.maxBytes; any
    // other bytes give a document, an empty one at worst.
    static HtmlDocument html(std::string_view bytes, const HtmlLimits& limits = {});

    // Parses bytes as XML. A document with a DOCTYPE is refused, so no entity can be
    // declared, let alone expanded. Raises MarkupError(TooLarge) over limits.maxBytes,
    // MarkupError(Unparsable) for bytes that are no well-formed document.
    static HtmlDocument xml(std::string_view bytes, const HtmlLimits& limits = {});

    ~HtmlDocument();
    HtmlDocument(HtmlDocument&&) noexcept;
    HtmlDocument& operator=(HtmlDocument&&) noexcept;
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // The document node, the context of an absolute expression.
    HtmlNode root() const;

    // The nodes expression selects from context (the root when invalid), in document
    // order; empty when it selects none or gives no node-set (a string, a number).
    // Raises MarkupError(BadExpression) when the evaluation fails, TooCostly over the bound.
    std::vector<HtmlNode> select(const XPath& expression, HtmlNode context = {}) const;

    // XPath's string() of what expression gives from context: the first node's text for a
    // node-set ("" when empty), else the string, number or boolean as text. Raises as select.
    std::string string(const XPath& expression, HtmlNode context = {}) const;

    // XPath's boolean() of what expression gives from context: whether it selects a node,
    // is true, a text that is not empty or a number other than 0 (and not NaN). Raises as
    // select.
    bool holds(const XPath& expression, HtmlNode context = {}) const;

private:
    HtmlDocument(_xmlDoc* doc, unsigned long maxSteps) : m_doc(doc), m_maxSteps(maxSteps) { }
    // The calling thread's evaluation context, set to this document.
    _xmlXPathContext* context() const;

    _xmlDoc* m_doc = nullptr;
    unsigned long m_maxSteps = 0;
};

// text with its runs of white space (ASCII, and the no-break space U+00A0 HTML pages use
// for spacing) made one space, and none at either end: what a reader sees of it.
std::string collapsedSpace(std::string_view text);

} // namespace kaldrani::text
