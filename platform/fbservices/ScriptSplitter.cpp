#include "platform/fbservices/ScriptSplitter.h"

#include <QRegularExpression>

namespace fbsvc {

namespace {

// "SET TERM x" (the command's own terminator already cut off): the new one.
bool setTermCommand(const QString& statement, QString* newTerm)
{
    static const QRegularExpression re(QStringLiteral("^SET\\s+TERM\\s+(\\S+)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(statement);
    if (!m.hasMatch())
        return false;
    *newTerm = m.captured(1);
    return true;
}

} // namespace

QList<ScriptStatement> SplitScript(const QString& script)
{
    QList<ScriptStatement> out;
    QString term = QStringLiteral(";");
    QString current;
    int line = 1;
    int startLine = 0; // line of the first character that is not blank or comment

    auto flush = [&] {
        const QString text = current.trimmed();
        QString newTerm;
        if (startLine != 0) { // not just blanks and comments
            if (setTermCommand(text, &newTerm))
                term = newTerm;
            else
                out.append({text, startLine});
        }
        current.clear();
        startLine = 0;
    };

    const int n = script.size();
    for (int i = 0; i < n;) {
        const QChar c = script[i];
        // comments inside a statement stay in its text (the server skips
        // them); those before it are left out
        if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            const int end = script.indexOf(u'\n', i);
            const int stop = end < 0 ? n : end;
            if (startLine != 0)
                current += script.mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            const int end = script.indexOf(QStringLiteral("*/"), i + 2);
            const int stop = end < 0 ? n : end + 2;
            const QString part = script.mid(i, stop - i);
            line += part.count(u'\n');
            if (startLine != 0)
                current += part;
            i = stop;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            if (startLine == 0)
                startLine = line;
            int j = i + 1;
            for (; j < n; ++j) {
                if (script[j] == c) {
                    if (j + 1 < n && script[j + 1] == c) { // doubled quote
                        ++j;
                        continue;
                    }
                    break;
                }
            }
            const int stop = j < n ? j + 1 : n;
            const QString part = script.mid(i, stop - i);
            line += part.count(u'\n');
            current += part;
            i = stop;
            continue;
        }
        if (script.mid(i, term.size()) == term) {
            i += term.size(); // before flush: SET TERM changes it
            flush();
            continue;
        }
        if (c == u'\n')
            ++line;
        else if (!c.isSpace() && startLine == 0)
            startLine = line;
        current += c;
        ++i;
    }
    flush();
    return out;
}

} // namespace fbsvc
