/*
 * Parses report texts whose literal parts hold inserts in square brackets, each an expression
 * optionally followed by "|" and a format. parseAll cuts the text at matching brackets, and
 * parseInsert splits off the format and hands the expression to Parser, a recursive-descent parser
 * that builds a tree of shared const Expr nodes, each keeping its source text. While parsing,
 * Parser can note where dataset, field, band and variable names stand, as positions in the whole
 * text, which references and renameReferences use to list and rewrite them. An insert that does
 * not parse but is a single name with blanks is taken as a variable.
 */
#include "platform/reportengine/Inserts.h"

#include <QLocale>
#include <QRegularExpression>

namespace reportengine {
namespace {

// Index of the "]" that closes the "[" at `open`, or -1. Quoted names and
// string literals may hold brackets.
int matchingBracket(const QString& text, int open)
{
    // Nested brackets are counted: in "[a[b]c]" from 0 the depth goes 1, 2, 1, 0 and index 6 is
    // returned. Inside quotes, brackets are not counted until the same quote closes.
    int depth = 0;
    QChar quote;
    for (int i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || (c == QLatin1Char('\'') && depth > 0)) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(']')) {
            if (--depth == 0)
                return i;
        }
    }
    // Brackets that never close; parseAll and references then keep the "[" as literal text.
    return -1;
}

// Position of the "|" that starts the format (outside quotes and brackets), or -1.
int formatBar(const QString& s)
{
    // Only a bar at depth 0 outside quotes counts: in "'a|b' + x|0.00" the first bar is inside a
    // string, so the second, at 9, is returned.
    QChar quote;
    int depth = 0;
    for (int i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('(') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char(']')) {
            --depth;
        } else if (c == QLatin1Char('|') && depth <= 0) {
            return i;
        }
    }
    return -1;
}

// Used both to read names and to keep a word operator from matching the start of a longer name;
// marks keep letters with combining accents inside one name.
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c.isMark(); }

struct Builtin {
    const char* name;
    Expr::Builtin kind;
};
// Compared case-insensitively in reference against the whole name, "#" included.
const Builtin kBuiltins[] = {
    {"Page#", Expr::Builtin::PageNumber}, {"TotalPages#", Expr::Builtin::TotalPages},
    {"Line#", Expr::Builtin::LineNumber}, {"Date", Expr::Builtin::Date},
    {"Time", Expr::Builtin::Time},
};

struct Aggregate {
    const char* name;
    Expr::Aggregate kind;
};
// Compared in call against the upper-cased name, before kFunctions is searched.
const Aggregate kAggregates[] = {
    {"SUM", Expr::Aggregate::Sum}, {"COUNT", Expr::Aggregate::Count}, {"MIN", Expr::Aggregate::Min},
    {"MAX", Expr::Aggregate::Max}, {"AVG", Expr::Aggregate::Avg},
};

struct Function {
    const char* name;
    int minArgs;
    int maxArgs;
};
// Argument counts are checked in call only after all arguments parse; every entry needs at least
// one, so an empty call such as "TRIM()" is rejected.
const Function kFunctions[] = {
    {"IIF", 3, 3},       {"FORMATFLOAT", 2, 2}, {"FORMATDATETIME", 2, 2}, {"ABS", 1, 1},
    {"ROUND", 1, 2},     {"TRIM", 1, 1},        {"LENGTH", 1, 1},         {"UPPERCASE", 1, 1},
    {"LOWERCASE", 1, 1}, {"COPY", 3, 3},
};

// A recursive-descent parser over one expression; it notes where the names
// of datasets, fields, bands and variables stand, for the designer.
class Parser {
public:
    // s_ is held by reference, so the string must outlive the parser; offset_ is added to every
    // noted position so references point into the whole text rather than into the insert.
    Parser(const QString& s, int offset, std::vector<Reference>* refs) : s_(s), offset_(offset), refs_(refs) {}

    ExprPtr parse()
    {
        ExprPtr e = parseOr();
        skip();
        // Whatever parseOr left unread is an error: "a b" parses "a" and then fails on "b".
        if (!failed() && pos_ < s_.size())
            fail(QStringLiteral("лишний текст «%1»").arg(s_.mid(pos_)));
        return failed() ? nullptr : e;
    }
    bool failed() const { return !error_.isEmpty(); }
    QString error() const { return error_; }

private:
    const QString& s_;
    int offset_;
    std::vector<Reference>* refs_;
    int pos_ = 0;
    QString error_;
    // Above zero while an aggregate's argument is parsed, so any aggregate nested inside it fails.
    int aggregateDepth_ = 0;

    ExprPtr fail(const QString& text)
    {
        // Only the first error is kept; failures met while unwinding do not replace it. Returning
        // nullptr lets callers write return fail(...).
        if (error_.isEmpty())
            error_ = text;
        return nullptr;
    }

    void skip()
    {
        while (pos_ < s_.size() && s_[pos_].isSpace())
            ++pos_;
    }

    bool peek(const char* op)
    {
        skip();
        // Compares the literal operator at the current place after skipping blanks, with no look
        // past it, so longer operators must be tried before their one-character prefixes.
        return QStringView(s_).mid(pos_).startsWith(QLatin1String(op));
    }

    bool accept(const char* op)
    {
        if (!peek(op))
            return false;
        pos_ += int(qstrlen(op));
        return true;
    }

    // A word operator (and, or, not) that is not the start of a longer name.
    bool acceptWord(const char* word)
    {
        skip();
        const int n = int(qstrlen(word));
        // Case-insensitive, and refused when a name character follows, so "order" is not read as
        // "or" followed by "der".
        if (QStringView(s_).mid(pos_, n).compare(QLatin1String(word), Qt::CaseInsensitive) != 0)
            return false;
        if (pos_ + n < s_.size() && isNameChar(s_[pos_ + n]))
            return false;
        pos_ += n;
        return true;
    }

    void note(Reference::Kind kind, const QString& name, int start, int length, const QString& dataset = {})
    {
        // start is relative to the parsed string; offset_ makes it a position in the whole text.
        if (refs_)
            refs_->push_back({kind, name, dataset, offset_ + start, length});
    }

    // Nodes are const once made and shared by pointer between trees.
    static ExprPtr make(Expr e) { return std::make_shared<const Expr>(std::move(e)); }

    ExprPtr binary(const QString& op, ExprPtr l, ExprPtr r, int start)
    {
        // A failed operand makes the whole node fail; its error is already recorded.
        if (!l || !r)
            return nullptr;
        Expr e;
        e.kind = Expr::Kind::Binary;
        e.name = op;
        e.args = {std::move(l), std::move(r)};
        // start is where the leftmost operand began, so in "a + b - c" the inner node's text is "a
        // + b" and the outer one's is "a + b - c".
        e.text = s_.mid(start, pos_ - start).trimmed();
        return make(std::move(e));
    }

    // Precedence from lowest: or, and, not, comparison, additive, multiplicative, unary sign,
    // primary. The binary levels loop, so operators of one level associate to the left.
    ExprPtr parseOr()
    {
        skip();
        const int start = pos_;
        ExprPtr l = parseAnd();
        while (!failed() && acceptWord("or"))
            l = binary(QStringLiteral("OR"), l, parseAnd(), start);
        return l;
    }

    ExprPtr parseAnd()
    {
        skip();
        const int start = pos_;
        ExprPtr l = parseNot();
        while (!failed() && acceptWord("and"))
            l = binary(QStringLiteral("AND"), l, parseNot(), start);
        return l;
    }

    ExprPtr parseNot()
    {
        skip();
        const int start = pos_;
        // not takes another not or a comparison, so "not a = b" negates the whole comparison.
        if (acceptWord("not")) {
            ExprPtr a = parseNot();
            if (!a)
                return nullptr;
            Expr e;
            e.kind = Expr::Kind::Unary;
            e.name = QStringLiteral("NOT");
            e.args = {a};
            e.text = s_.mid(start, pos_ - start).trimmed();
            return make(std::move(e));
        }
        return parseComparison();
    }

    ExprPtr parseComparison()
    {
        skip();
        const int start = pos_;
        ExprPtr l = parseAdditive();
        if (failed())
            return nullptr;
        // Two-character operators come first so "<=" is not read as "<" followed by "=b". At most
        // one comparison is taken, so "a < b < c" fails on the leftover "< c".
        for (const char* op : {"<>", "<=", ">=", "=", "<", ">"})
            if (accept(op))
                return binary(QString::fromLatin1(op), l, parseAdditive(), start);
        return l;
    }

    ExprPtr parseAdditive()
    {
        skip();
        const int start = pos_;
        ExprPtr l = parseMultiplicative();
        while (!failed()) {
            if (accept("+"))
                l = binary(QStringLiteral("+"), l, parseMultiplicative(), start);
            else if (accept("-"))
                l = binary(QStringLiteral("-"), l, parseMultiplicative(), start);
            else
                break;
        }
        return l;
    }

    ExprPtr parseMultiplicative()
    {
        skip();
        const int start = pos_;
        ExprPtr l = parseUnary();
        while (!failed()) {
            if (accept("*"))
                l = binary(QStringLiteral("*"), l, parseUnary(), start);
            else if (accept("/"))
                l = binary(QStringLiteral("/"), l, parseUnary(), start);
            else
                break;
        }
        return l;
    }

    ExprPtr parseUnary()
    {
        skip();
        const int start = pos_;
        // A sign binds tighter than * and /, and signs may repeat: "--x" is minus of minus x.
        if (accept("-") || accept("+")) {
            // accept has just passed the one-character sign, so it is the character before pos_.
            const QString op = s_.mid(pos_ - 1, 1);
            ExprPtr a = parseUnary();
            if (!a)
                return nullptr;
            // A plus sign adds no node; its operand is returned as it is.
            if (op == QLatin1String("+"))
                return a;
            Expr e;
            e.kind = Expr::Kind::Unary;
            e.name = op;
            e.args = {a};
            e.text = s_.mid(start, pos_ - start).trimmed();
            return make(std::move(e));
        }
        return parsePrimary();
    }

    // A name: letters, digits, "_"; the built-ins end in "#".
    QString name()
    {
        skip();
        const int start = pos_;
        while (pos_ < s_.size() && isNameChar(s_[pos_]))
            ++pos_;
        // A "#" joins the name only after at least one name character, so "Page#" is one name and
        // a lone "#" gives an empty one.
        if (pos_ > start && pos_ < s_.size() && s_[pos_] == QLatin1Char('#'))
            ++pos_;
        return s_.mid(start, pos_ - start);
    }

    // A "quoted" name; the position given is that of the opening quote.
    bool quoted(QString* out)
    {
        // There is no escape for a quote inside a quoted name; the name runs to the next double
        // quote.
        const int end = s_.indexOf(QLatin1Char('"'), pos_ + 1);
        if (end < 0) {
            fail(QStringLiteral("незакрытая кавычка"));
            return false;
        }
        *out = s_.mid(pos_ + 1, end - pos_ - 1);
        pos_ = end + 1;
        return true;
    }

    // DATASET."FIELD", DATASET.FIELD, or a variable; `start` is where it began.
    ExprPtr reference(bool bracketed)
    {
        skip();
        const int start = pos_;
        Expr e;
        // A quoted variable is noted from the character after the quote, so a rename replaces only
        // the name and keeps the quotes.
        if (pos_ < s_.size() && s_[pos_] == QLatin1Char('"')) {
            QString n;
            if (!quoted(&n))
                return nullptr;
            e.kind = Expr::Kind::Variable;
            e.name = n;
            note(Reference::Kind::Variable, n, start + 1, int(n.size()));
            e.text = s_.mid(start, pos_ - start);
            return make(std::move(e));
        }
        const QString first = name();
        if (first.isEmpty())
            return fail(pos_ < s_.size() ? QStringLiteral("неожиданный символ «%1»").arg(s_[pos_])
                                         : QStringLiteral("выражение оборвано"));
        skip();
        // Blanks are allowed around the dot, as in "A . B".
        if (pos_ < s_.size() && s_[pos_] == QLatin1Char('.')) {
            ++pos_;
            skip();
            const int fieldStart = pos_;
            QString field;
            if (pos_ < s_.size() && s_[pos_] == QLatin1Char('"')) {
                if (!quoted(&field))
                    return nullptr;
                note(Reference::Kind::Field, field, fieldStart + 1, int(field.size()), first);
            } else {
                field = name();
                note(Reference::Kind::Field, field, fieldStart, int(field.size()), first);
            }
            // The field is noted before this check; parseInsert gathers notes apart and drops them
            // when the insert fails.
            if (field.isEmpty() || field.endsWith(QLatin1Char('#')))
                return fail(QStringLiteral("после «%1.» ожидалось имя поля").arg(first));
            // The dataset is noted after its field, so notes are not in text order;
            // renameReferences sorts them.
            note(Reference::Kind::Dataset, first, start, int(first.size()));
            e.kind = Expr::Kind::Field;
            e.dataset = first;
            e.field = field;
            e.text = s_.mid(start, pos_ - start);
            return make(std::move(e));
        }
        // Built-ins are tried before True, False and variables, so an unquoted "date" in any case
        // is always the built-in.
        for (const auto& b : kBuiltins)
            if (first.compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0) {
                e.kind = Expr::Kind::Builtin;
                e.builtin = b.kind;
                e.text = first;
                return make(std::move(e));
            }
        // Inside <...> the words True and False are variable names; only outside are they
        // constants.
        if (!bracketed) {
            if (first.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0
                || first.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) {
                e.kind = Expr::Kind::Const;
                e.value = QVariant(first.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0);
                e.text = first;
                return make(std::move(e));
            }
        }
        // A name with "#" that is no built-in, such as "Foo#", is an error rather than a variable.
        if (first.endsWith(QLatin1Char('#')))
            return fail(QStringLiteral("неизвестное имя «%1»").arg(first));
        e.kind = Expr::Kind::Variable;
        e.name = first;
        e.text = first;
        note(Reference::Kind::Variable, first, start, int(first.size()));
        return make(std::move(e));
    }

    ExprPtr call(const QString& fn, int start)
    {
        // the "(" is taken
        const QString upper = fn.toUpper();
        // Aggregates are checked first and read their own arguments.
        for (const auto& a : kAggregates)
            if (upper == QLatin1String(a.name))
                return aggregate(a.kind, start);
        const Function* f = nullptr;
        for (const auto& k : kFunctions)
            if (upper == QLatin1String(k.name))
                f = &k;
        if (!f)
            return fail(QStringLiteral("неизвестная функция «%1»").arg(fn));
        Expr e;
        e.kind = Expr::Kind::Call;
        e.name = upper;
        // An empty argument list passes here and then fails the count check below.
        if (!accept(")")) {
            do {
                // Each argument is a full expression, so in "IIF(a > 1 or b, 'x', 'y')" the first
                // argument is the whole or.
                ExprPtr a = parseOr();
                if (!a)
                    return nullptr;
                e.args.push_back(a);
            } while (accept(","));
            if (!accept(")"))
                return fail(QStringLiteral("ожидалась «)» после аргументов %1").arg(fn));
        }
        if (int(e.args.size()) < f->minArgs || int(e.args.size()) > f->maxArgs)
            return fail(QStringLiteral("неверное число аргументов %1").arg(fn));
        e.text = s_.mid(start, pos_ - start);
        return make(std::move(e));
    }

    ExprPtr aggregate(Expr::Aggregate kind, int start)
    {
        // Any aggregate met while another's argument is parsed fails, even inside a function call,
        // e.g. "SUM(ABS(SUM(x)))".
        if (aggregateDepth_ > 0)
            return fail(QStringLiteral("итог внутри итога"));
        Expr e;
        e.kind = Expr::Kind::Aggregate;
        e.aggregate = kind;
        auto bandName = [&]() -> bool {
            skip();
            const int at = pos_;
            e.band = name();
            // A band name is a plain name; one ending in "#" is refused like an empty one.
            if (e.band.isEmpty() || e.band.endsWith(QLatin1Char('#'))) {
                fail(QStringLiteral("ожидалось имя бэнда"));
                return false;
            }
            note(Reference::Kind::Band, e.band, at, int(e.band.size()));
            return true;
        };
        // COUNT takes no expression, only an optional band: "COUNT()" or "COUNT(Band1)". The
        // others take an expression, then after a comma an optional band: "SUM(A.B, Band1)".
        if (kind == Expr::Aggregate::Count) {
            if (!peek(")") && !bandName())
                return nullptr;
        } else {
            // The depth is raised only around the argument; the band name after it is read as a
            // plain name.
            ++aggregateDepth_;
            ExprPtr a = parseOr();
            --aggregateDepth_;
            if (!a)
                return nullptr;
            e.args.push_back(a);
            if (accept(",") && !bandName())
                return nullptr;
        }
        if (!accept(")"))
            return fail(QStringLiteral("ожидалась «)»"));
        e.text = s_.mid(start, pos_ - start);
        return make(std::move(e));
    }

    ExprPtr parsePrimary()
    {
        skip();
        const int start = pos_;
        if (pos_ >= s_.size())
            return fail(QStringLiteral("выражение оборвано"));
        const QChar c = s_[pos_];
        // Parentheses only group: the inner node is returned with no node of its own.
        if (c == QLatin1Char('(')) {
            ++pos_;
            ExprPtr e = parseOr();
            if (!e)
                return nullptr;
            if (!accept(")"))
                return fail(QStringLiteral("ожидалась «)»"));
            return e;
        }
        // "<" at an operand's start opens a bracketed reference such as <DS."Field">;
        // parseComparison looks for "<" only after an operand, so the two do not clash.
        if (c == QLatin1Char('<')) {
            ++pos_;
            ExprPtr e = reference(true);
            if (!e)
                return nullptr;
            if (!accept(">"))
                return fail(QStringLiteral("ожидалась «>»"));
            return e;
        }
        // Strings use single quotes; a doubled quote stands for one, so 'it''s' gives it's.
        if (c == QLatin1Char('\'')) {
            QString value;
            ++pos_;
            for (;;) {
                if (pos_ >= s_.size())
                    return fail(QStringLiteral("незакрытая строка"));
                if (s_[pos_] == QLatin1Char('\'')) {
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == QLatin1Char('\'')) {
                        value += QLatin1Char('\'');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                value += s_[pos_++];
            }
            Expr e;
            e.kind = Expr::Kind::Const;
            e.value = value;
            e.text = s_.mid(start, pos_ - start);
            return make(std::move(e));
        }
        // A number starts with a digit or with a dot followed by a digit, so ".5" is a number,
        // while a lone "." falls through to a name and fails there.
        if (c.isDigit() || (c == QLatin1Char('.') && pos_ + 1 < s_.size() && s_[pos_ + 1].isDigit())) {
            static const QRegularExpression number(QStringLiteral(R"(\d*\.?\d+(?:[eE][+-]?\d+)?|\d+\.)"));
            const auto m = number.match(s_, pos_, QRegularExpression::NormalMatch,
                                        QRegularExpression::AnchorAtOffsetMatchOption);
            const QString t = m.captured();
            pos_ += int(t.size());
            Expr e;
            e.kind = Expr::Kind::Const;
            bool ok = false;
            // Whole numbers become qlonglong ("12" gives 12). Anything toLongLong refuses, such as
            // "1.5e3" or a value beyond its range, becomes a double read in the C locale (1500
            // here), whatever the system's decimal separator.
            const qlonglong i = t.toLongLong(&ok);
            if (ok)
                e.value = QVariant(i);
            else
                e.value = QVariant(QLocale::c().toDouble(t));
            e.text = t;
            return make(std::move(e));
        }
        // a name: a function when "(" follows
        const int save = pos_;
        const QString word = name();
        // Names ending in "#" are never functions.
        if (!word.isEmpty() && !word.endsWith(QLatin1Char('#')) && accept("("))
            return call(word, start);
        pos_ = save;
        return reference(false);
    }
};

bool parseInsert(const QString& body, int offset, Insert* out, QString* error, std::vector<Reference>* refs)
{
    // out->text is the insert as written, brackets included; it is set even when parsing fails, so
    // the error can quote it.
    out->kind = Insert::Kind::Expression;
    out->text = QLatin1Char('[') + body + QLatin1Char(']');
    QString expr = body;
    // The format is what follows the first top-level bar, trimmed: "A.B|0.00" gives the expression
    // "A.B" and the format "0.00".
    const int bar = formatBar(body);
    if (bar >= 0) {
        expr = body.left(bar);
        out->format = body.mid(bar + 1).trimmed();
    }
    // Notes go to a local vector first and reach refs only if the parse succeeds, so a failed
    // insert adds no partial names.
    std::vector<Reference> found;
    Parser p(expr, offset, refs ? &found : nullptr);
    out->expr = p.parse();
    if (out->expr) {
        if (refs)
            refs->insert(refs->end(), found.begin(), found.end());
        return true;
    }
    // a variable whose name has blanks, as older templates write them
    static const QRegularExpression spaced(QStringLiteral(R"re(^\s*"?([\w ]*\w)"?\s*$)re"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    // Reached only when the parse failed: an expression that is a single name with blanks, quoted
    // or not, such as "Total sum", becomes a variable of that name. capturedStart is within expr,
    // which begins the body, so adding offset gives its place in the whole text.
    if (const auto m = spaced.match(expr); m.hasMatch()) {
        auto e = std::make_shared<Expr>();
        e->kind = Expr::Kind::Variable;
        e->name = m.captured(1);
        e->text = e->name;
        out->expr = e;
        if (refs)
            refs->push_back({Reference::Kind::Variable, e->name, {}, offset + int(m.capturedStart(1)),
                             int(e->name.size())});
        return true;
    }
    *error = QStringLiteral("Неверное выражение %1: %2").arg(out->text, p.error());
    // Neither reading worked; the error quotes the insert with its brackets and gives the parser's
    // first error.
    return false;
}

bool parseAll(const QString& text, TextTemplate* out, QString* error, std::vector<Reference>* refs)
{
    TextTemplate t;
    QString literal;
    // Literal characters collect until an insert or the end, so parts stay in source order:
    // "Total: [A.B] kg" gives a literal "Total: ", an expression and a literal " kg".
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
        // A "[" with no match, or an empty "[]", stays in the literal text.
        if (close < 0 || close == i + 1) {
            literal += text[i++];
            continue;
        }
        Insert ins;
        // i + 1 is where the body starts in the whole text, the offset for its references. On
        // failure *out stays as it was, since t is local.
        if (!parseInsert(text.mid(i + 1, close - i - 1), i + 1, &ins, error, refs))
            return false;
        flush();
        t.parts.push_back(ins);
        i = close + 1;
    }
    flush();
    // out may be null when the text is only checked.
    if (out)
        *out = std::move(t);
    return true;
}

} // namespace

// Walks the tree depth first, skipping null arguments.
bool Expr::hasAggregate() const
{
    if (kind == Kind::Aggregate)
        return true;
    for (const auto& a : args)
        if (a && a->hasAggregate())
            return true;
    return false;
}

// True also for an empty template with no parts.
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
        if (p.expr && p.expr->hasAggregate())
            return true;
    return false;
}

bool parseText(const QString& text, TextTemplate* out, QString* error) { return parseAll(text, out, error, nullptr); }

// The whole string is one expression, with no brackets and no format bar; *out is set only on
// success.
bool parseExpression(const QString& text, ExprPtr* out, QString* error)
{
    Parser p(text, 0, nullptr);
    ExprPtr e = p.parse();
    if (!e) {
        *error = QStringLiteral("Неверное выражение «%1»: %2").arg(text, p.error());
        return false;
    }
    *out = e;
    return true;
}

std::vector<Reference> references(const QString& text, bool bracketed)
{
    std::vector<Reference> refs;
    QString error;
    // Scans as parseAll does but goes on past inserts that fail and drops their errors, so the
    // names of the inserts that parse are still returned.
    if (bracketed) {
        // a text that does not parse is reported elsewhere; its sound inserts still count
        int i = 0;
        while (i < text.size()) {
            if (text[i] != QLatin1Char('[')) {
                ++i;
                continue;
            }
            const int close = matchingBracket(text, i);
            if (close < 0 || close == i + 1) {
                ++i;
                continue;
            }
            Insert ins;
            parseInsert(text.mid(i + 1, close - i - 1), i + 1, &ins, &error, &refs);
            i = close + 1;
        }
    } else {
        // Notes made before a parse error stay in the result.
        Parser p(text, 0, &refs);
        p.parse();
    }
    return refs;
}

QString renameReferences(const QString& text, Reference::Kind kind, const QString& from, const QString& to,
                         bool bracketed)
{
    // Only kind and name are compared, case-insensitively, so a field is renamed whatever dataset
    // it is noted with. Each replacement covers only the name's span, so quotes around it stay; in
    // "A.x + A.x" the x at 8 is replaced before the one at 2.
    std::vector<Reference> refs = references(text, bracketed);
    QString out = text;
    // from the end, so earlier positions stay valid
    std::sort(refs.begin(), refs.end(), [](const Reference& a, const Reference& b) { return a.start > b.start; });
    for (const Reference& r : refs)
        if (r.kind == kind && r.name.compare(from, Qt::CaseInsensitive) == 0)
            out.replace(r.start, r.length, to);
    return out;
}

} // namespace reportengine
