#include "SafeXml.h"

#include "ErrorLogUnit.h"
#include "LogText.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>
#include <mutex>

namespace SafeXml {

namespace {

constexpr int ParseOptions = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Nothing outside the given text is ever loaded: no DTD, entity, import,
// include or document() target.
xmlParserInputPtr RefuseExternal(const char *, const char *, xmlParserCtxtPtr)
{
    return nullptr;
}

xsltSecurityPrefsPtr ForbidAll()
{
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    for (xsltSecurityOption o :
         {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
          XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(prefs, o, xsltSecurityForbid);
    return prefs;
}

void Silent(void *, const char *, ...) {}

// The memory the libraries hold for the transform running on this thread;
// none counted where no transform runs.
struct TBudget
{
    qint64 used = 0;
    bool exceeded = false;
    xsltTransformContextPtr transform = nullptr;
};
// The libraries do not all survive an allocation that fails: past the budget
// the transform is stopped at its next step instead, and only far past it
// does an allocation fail.
constexpr qint64 HardLimitBytes = 4 * MaxTransformBytes;

void StopTransform(TBudget &budget)
{
    budget.exceeded = true;
    xsltTransformContextPtr t = budget.transform;
    if (!t) return;
    t->state = XSLT_STATE_STOPPED;
    // The XPath expression running now, and any later one, ends at its
    // next operation as over its limit.
    t->opCount = t->opLimit;
    if (t->xpathCtxt) t->xpathCtxt->opCount = t->xpathCtxt->opLimit;
}
thread_local TBudget *t_budget = nullptr;

// Allocation goes on through malloc and free, so a block from before (or
// from another thread) is freed alike; only the size is counted.
bool Charge(void *block)
{
    if (!t_budget || !block) return true;
    t_budget->used += qint64(malloc_usable_size(block));
    if (t_budget->used > MaxTransformBytes) StopTransform(*t_budget);
    return t_budget->used <= HardLimitBytes;
}

void CountedFree(void *block)
{
    if (t_budget && block) t_budget->used -= qint64(malloc_usable_size(block));
    std::free(block);
}

void *CountedMalloc(size_t size)
{
    void *block = std::malloc(size);
    if (Charge(block)) return block;
    CountedFree(block);
    return nullptr;
}

void *CountedRealloc(void *block, size_t size)
{
    const qint64 before = t_budget && block ? qint64(malloc_usable_size(block)) : 0;
    void *grown = std::realloc(block, size);
    if (!grown) return nullptr;
    if (t_budget) t_budget->used -= before;
    // Far over the budget the caller still keeps its grown block (it no
    // longer has the old one); the transform stops at its next step.
    Charge(grown);
    return grown;
}

char *CountedStrdup(const char *text)
{
    const size_t size = std::strlen(text) + 1;
    auto *copy = static_cast<char *>(CountedMalloc(size));
    if (copy) std::memcpy(copy, text, size);
    return copy;
}

// Counts this thread's allocations while it lives.
class TCounted
{
public:
    TCounted() { t_budget = &m_budget; }
    ~TCounted() { t_budget = nullptr; }
    void Watch(xsltTransformContextPtr transform) { m_budget.transform = transform; }
    TCounted(const TCounted &) = delete;
    TCounted &operator=(const TCounted &) = delete;
    bool Exceeded() const { return m_budget.exceeded; }

private:
    TBudget m_budget;
};

QString LastError(const QByteArray &text)
{
    const xmlError *e = xmlGetLastError();
    if (!e) return QStringLiteral("not well-formed");
    const QList<QByteArray> lines = text.split('\n');
    const QString source =
        e->line > 0 && e->line <= lines.size() ? QString::fromUtf8(lines[e->line - 1]).trimmed() : QString();
    return ParseErrorText(e->code, e->line, e->int2, 0, QString::fromUtf8(e->file ? e->file : ""),
                          QString::fromUtf8(e->message ? e->message : "").trimmed(), source);
}

struct DocDeleter
{
    void operator()(xmlDocPtr d) const { xmlFreeDoc(d); }
};
struct SheetDeleter
{
    void operator()(xsltStylesheetPtr s) const { xsltFreeStylesheet(s); }
};
using Doc = std::unique_ptr<xmlDoc, DocDeleter>;
using Sheet = std::unique_ptr<xsltStylesheet, SheetDeleter>;

Doc ParseDoc(const QByteArray &text, QString *error)
{
    xmlResetLastError();
    Doc doc(xmlReadMemory(text.constData(), int(text.size()), "noname.xml", nullptr, ParseOptions));
    if (!doc && error) *error = LastError(text);
    return doc;
}

Sheet ParseSheet(const QByteArray &text, QString *error)
{
    Doc doc = ParseDoc(text, error);
    if (!doc) return {};
    Sheet sheet(xsltParseStylesheetDoc(doc.get()));
    if (!sheet) {
        if (error) *error = QStringLiteral("not an XSLT stylesheet");
        return {};
    }
    doc.release(); // the stylesheet owns it now
    return sheet;
}

} // namespace

void Init()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Before the first use of the libraries here; blocks they gave out
        // before are freed by free() alike.
        xmlMemSetup(CountedFree, CountedMalloc, CountedRealloc, CountedStrdup);
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternal);
        xsltSetDefaultSecurityPrefs(ForbidAll());
        xmlSetGenericErrorFunc(nullptr, Silent);
        xsltSetGenericErrorFunc(nullptr, Silent);
    });
}

QString ParseErrorText(int code, int line, int column, long filePos, const QString &url,
                       const QString &reason, const QString &sourceLine)
{
    return QStringLiteral(
               "XML parse error: errorCode=%1 line=%2 linepos=%3 filepos=%4 url=%5 reason=%6 srcText=%7")
        .arg(code)
        .arg(line)
        .arg(column)
        .arg(filePos)
        .arg(ClippedForLog(url), ClippedForLog(reason), ClippedForLog(sourceLine));
}

bool IsStylesheet(const QByteArray &text, QString *error)
{
    Init();
    return bool(ParseSheet(text, error));
}

std::optional<QByteArray> Transform(const QByteArray &stylesheet, const QByteArray &xml, QString *error,
                                    const QList<QPair<QByteArray, QByteArray>> &stringParams)
{
    Init();
    TCounted counted;
    Sheet sheet = ParseSheet(stylesheet, error);
    if (!sheet) return std::nullopt;
    Doc input = ParseDoc(xml, error);
    if (!input) return std::nullopt;
    xsltTransformContextPtr ctxt = xsltNewTransformContext(sheet.get(), input.get());
    if (!ctxt) {
        if (error) *error = QStringLiteral("cannot start the transform");
        return std::nullopt;
    }
    xsltSecurityPrefsPtr prefs = ForbidAll();
    xsltSetCtxtSecurityPrefs(prefs, ctxt);
    ctxt->maxTemplateDepth = MaxTemplateDepth;
    ctxt->maxTemplateVars = MaxTemplateVariables;
    ctxt->opLimit = MaxTransformOperations;
    // Not every instruction's expression goes through the transform's own
    // count: its XPath context counts too.
    if (ctxt->xpathCtxt) ctxt->xpathCtxt->opLimit = MaxTransformOperations;
    counted.Watch(ctxt);
    for (const auto &p : stringParams)
        xsltQuoteOneUserParam(ctxt, reinterpret_cast<const xmlChar *>(p.first.constData()),
                              reinterpret_cast<const xmlChar *>(p.second.constData()));
    Doc output(xsltApplyStylesheetUser(sheet.get(), input.get(), nullptr, nullptr, nullptr, ctxt));
    const bool failed = !output || ctxt->state != XSLT_STATE_OK;
    counted.Watch(nullptr);
    xsltFreeTransformContext(ctxt);
    xsltFreeSecurityPrefs(prefs);
    if (failed || counted.Exceeded()) {
        if (error)
            *error = counted.Exceeded() ? QStringLiteral("the transform needs more than %1 bytes of memory")
                                              .arg(MaxTransformBytes)
                                        : QStringLiteral("the transform failed");
        return std::nullopt;
    }
    xmlChar *buffer = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&buffer, &size, output.get(), sheet.get()) != 0) {
        if (error) *error = QStringLiteral("the transform's result cannot be written");
        return std::nullopt;
    }
    QByteArray result(reinterpret_cast<const char *>(buffer), size);
    xmlFree(buffer);
    if (counted.Exceeded()) {
        if (error)
            *error =
                QStringLiteral("the transform needs more than %1 bytes of memory").arg(MaxTransformBytes);
        return std::nullopt;
    }
    return result;
}

} // namespace SafeXml
