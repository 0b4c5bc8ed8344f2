#pragma once
// Bracketed inserts inside a memo's text. An insert holds an expression and,
// after a "|", a display format: [DS."NETTO"|0.000 т].
//
// Expressions: fields DS."FIELD", DS.FIELD or <DS."FIELD">; variables Name,
// "Name" or <Name>; [Page#], [TotalPages#], [Line#], [Date], [Time]; numbers,
// 'strings' ('' for a quote), True, False; + - * / (a "+" with a text on
// either side joins texts), = <> < > <= >=, and, or, not, brackets; the
// functions IIF(condition, then, else), FormatFloat(pattern, x),
// FormatDateTime(pattern, x), Abs, Round(x[, digits]), Trim, Length,
// UpperCase, LowerCase, Copy(text, from, count); the totals SUM(x[, Band]),
// MIN(x[, Band]), MAX(x[, Band]), AVG(x[, Band]) and COUNT([Band]). Names
// ignore letter case. A text is parsed once; values put into it are never
// parsed again.
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace reportengine {

struct Expr;
using ExprPtr = std::shared_ptr<const Expr>;

struct Expr {
    enum class Kind { Const, Field, Variable, Builtin, Aggregate, Unary, Binary, Call };
    enum class Builtin { PageNumber, TotalPages, LineNumber, Date, Time };
    enum class Aggregate { Sum, Count, Min, Max, Avg };

    Kind kind = Kind::Const;
    QVariant value;   // Const
    QString dataset;  // Field
    QString field;    // Field
    QString name;     // Variable; Call: the function in upper case; Unary, Binary: the operator
    Builtin builtin = Builtin::PageNumber;
    Aggregate aggregate = Aggregate::Sum;
    QString band;     // Aggregate: the data band counted (empty: the one nearest)
    std::vector<ExprPtr> args;
    QString text;     // as written, for messages

    bool isAggregate() const { return kind == Kind::Aggregate; }
    // Whether the expression or any part of it is a total.
    bool hasAggregate() const;
};

struct Insert {
    enum class Kind { Literal, Expression };
    Kind kind = Kind::Literal;
    QString text;   // the literal, or the insert as written (for messages)
    QString format; // after "|"
    ExprPtr expr;
};

struct TextTemplate {
    std::vector<Insert> parts;
    bool isLiteral() const;
    bool hasAggregates() const;
};

// An opening bracket without its closing one stays literal text, as does "[]".
bool parseText(const QString& text, TextTemplate* out, QString* error);
// A lone expression without brackets (a visibility condition).
bool parseExpression(const QString& text, ExprPtr* out, QString* error);

// Names an insert refers to, with where they stand in the text.
struct Reference {
    enum class Kind { Dataset, Field, Band, Variable };
    Kind kind;
    QString name;    // Field: the field; others: the name itself
    QString dataset; // Field: its dataset
    int start = 0;   // in the text given
    int length = 0;
};
// References of a text with inserts (`bracketed`) or of a lone expression.
std::vector<Reference> references(const QString& text, bool bracketed = true);
// The text with every reference of the kind (Dataset or Band) to `from`
// renamed to `to`; names compare without regard to case.
QString renameReferences(const QString& text, Reference::Kind kind, const QString& from, const QString& to,
                         bool bracketed = true);

} // namespace reportengine
