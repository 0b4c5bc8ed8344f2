#pragma once
// Cuts an SQL script into statements the way isql reads it: a statement ends
// at the current terminator (";" at first) outside quotes and comments, and
// "SET TERM <new> <old>" changes the terminator (the command is consumed).
#include <QList>
#include <QString>

namespace fbsvc {

struct ScriptStatement {
    QString text;  // without its terminator, trimmed
    int line = 0;  // 1-based line where the statement's text starts
};

// Statements that hold nothing but blanks and comments are dropped. A last
// statement without a terminator is kept.
QList<ScriptStatement> SplitScript(const QString& script);

} // namespace fbsvc
