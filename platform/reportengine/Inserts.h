#pragma once
// Bracketed inserts inside a memo's text: [DATASET."FIELD"], [DATASET.FIELD],
// a variable, [Page#], [TotalPages#], [Line#], [Date], [Time],
// [SUM(DATASET."FIELD")], [SUM(DATASET."FIELD", Band)], [COUNT(Band)];
// "|pattern" after the expression gives a display format. A text is parsed
// once; the values put into it are never parsed again.
#include <QString>

#include <memory>
#include <vector>

namespace reportengine {

struct Insert {
    enum class Kind { Literal, Field, Variable, PageNumber, TotalPages, LineNumber, Date, Time, Sum, Count };
    Kind kind = Kind::Literal;
    QString text;    // the literal, or the insert as written (for messages)
    QString dataset; // Field
    QString field;   // Field
    QString name;    // Variable
    QString band;    // Sum, Count: the data band counted (empty: the one nearest)
    QString format;
    std::shared_ptr<Insert> argument; // Sum
};

struct TextTemplate {
    std::vector<Insert> parts;
    bool isLiteral() const;
    bool hasAggregates() const;
};

// An opening bracket without its closing one stays literal text, as does "[]".
bool parseText(const QString& text, TextTemplate* out, QString* error);

} // namespace reportengine
