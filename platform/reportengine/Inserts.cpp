#include "platform/reportengine/Inserts.h"

#include <QRegularExpression>

namespace reportengine {
namespace {

// Index of the "]" that closes the "[" at `open`, or -1.
int matchingBracket(const QString& text, int open)
{
    int depth = 0;
    bool quoted = false;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (quoted) {
            continue;
        } else if (c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(']')) {
            if (--depth == 0)
                return i;
        }
    }
    return -1;
}

// Position of `sep` at the top level (outside quotes and brackets), or -1.
int topLevel(const QString& s, QChar sep, int from = 0)
{
    bool quoted = false;
    int depth = 0;
    for (int i = from; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char('(') || c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char(')') || c == QLatin1Char('>'))
            --depth;
        else if (c == sep && depth == 0)
            return i;
    }
    return -1;
}

bool parseReference(QString expr, Insert* out)
{
    expr = expr.trimmed();
    if (expr.startsWith(QLatin1Char('<')) && expr.endsWith(QLatin1Char('>')))
        expr = expr.mid(1, expr.size() - 2).trimmed();
    static const QRegularExpression field(
        QStringLiteral(R"re(^(\w+)\s*\.\s*(?:"([^"]+)"|(\w+))$)re"), QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression variable(QStringLiteral(R"re(^"?([\w ]*\w)"?$)re"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    struct Builtin {
        const char* name;
        Insert::Kind kind;
    };
    static const Builtin builtins[] = {
        {"Page#", Insert::Kind::PageNumber}, {"TotalPages#", Insert::Kind::TotalPages},
        {"Line#", Insert::Kind::LineNumber}, {"Date", Insert::Kind::Date},
        {"Time", Insert::Kind::Time},
    };
    for (const auto& b : builtins)
        if (expr.compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0) {
            out->kind = b.kind;
            return true;
        }
    if (const auto m = field.match(expr); m.hasMatch()) {
        out->kind = Insert::Kind::Field;
        out->dataset = m.captured(1);
        out->field = m.captured(2).isEmpty() ? m.captured(3) : m.captured(2);
        return true;
    }
    if (const auto m = variable.match(expr); m.hasMatch()) {
        out->kind = Insert::Kind::Variable;
        out->name = m.captured(1);
        return true;
    }
    return false;
}

bool parseInsert(const QString& body, Insert* out, QString* error)
{
    out->text = QLatin1Char('[') + body + QLatin1Char(']');
    QString expr = body;
    const int bar = topLevel(body, QLatin1Char('|'));
    if (bar >= 0) {
        expr = body.left(bar);
        out->format = body.mid(bar + 1).trimmed();
    }
    expr = expr.trimmed();
    static const QRegularExpression aggregate(QStringLiteral(R"(^(SUM|COUNT)\s*\((.*)\)$)"),
                                              QRegularExpression::CaseInsensitiveOption
                                                  | QRegularExpression::DotMatchesEverythingOption);
    if (const auto m = aggregate.match(expr); m.hasMatch()) {
        const bool sum = m.captured(1).compare(QLatin1String("SUM"), Qt::CaseInsensitive) == 0;
        const QString args = m.captured(2).trimmed();
        const int comma = topLevel(args, QLatin1Char(','));
        const QString first = (comma < 0 ? args : args.left(comma)).trimmed();
        const QString second = comma < 0 ? QString() : args.mid(comma + 1).trimmed();
        if (sum) {
            out->kind = Insert::Kind::Sum;
            auto arg = std::make_shared<Insert>();
            if (first.isEmpty() || !parseReference(first, arg.get())
                || (arg->kind != Insert::Kind::Field && arg->kind != Insert::Kind::Variable)) {
                *error = QStringLiteral("Неверное выражение %1").arg(out->text);
                return false;
            }
            out->argument = arg;
            out->band = second;
        } else {
            out->kind = Insert::Kind::Count;
            if (!second.isEmpty()) {
                *error = QStringLiteral("Неверное выражение %1").arg(out->text);
                return false;
            }
            out->band = first;
        }
        static const QRegularExpression ident(QStringLiteral(R"(^\w*$)"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        if (!ident.match(out->band).hasMatch()) {
            *error = QStringLiteral("Неверное имя бэнда в %1").arg(out->text);
            return false;
        }
        return true;
    }
    if (!parseReference(expr, out)) {
        *error = QStringLiteral("Неверное выражение %1").arg(out->text);
        return false;
    }
    return true;
}

} // namespace

bool TextTemplate::isLiteral() const
{
    for (const auto& p : parts)
        if (p.kind != Insert::Kind::Literal)
            return false;
    return true;
}

bool TextTemplate::hasAggregates() const
{
    for (const auto& p : parts)
        if (p.kind == Insert::Kind::Sum || p.kind == Insert::Kind::Count)
            return true;
    return false;
}

bool parseText(const QString& text, TextTemplate* out, QString* error)
{
    TextTemplate t;
    QString literal;
    auto flush = [&] {
        if (!literal.isEmpty()) {
            Insert lit;
            lit.kind = Insert::Kind::Literal;
            lit.text = literal;
            t.parts.push_back(lit);
            literal.clear();
        }
    };
    int i = 0;
    while (i < text.size()) {
        if (text[i] != QLatin1Char('[')) {
            literal += text[i++];
            continue;
        }
        const int close = matchingBracket(text, i);
        if (close < 0 || close == i + 1) {
            literal += text[i++];
            continue;
        }
        Insert ins;
        if (!parseInsert(text.mid(i + 1, close - i - 1), &ins, error))
            return false;
        flush();
        t.parts.push_back(ins);
        i = close + 1;
    }
    flush();
    *out = std::move(t);
    return true;
}

} // namespace reportengine
