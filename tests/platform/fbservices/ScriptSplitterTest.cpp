/*
 * Checks that SplitScript cuts a script into statements as the cases list them. Each result holds
 * the statement's text, without its terminator or surrounding blanks, and the 1-based line where
 * that text starts. Quotes, doubled quotes and comments hide terminators. SET TERM changes the
 * terminator and gives no statement of its own, and blank or comment-only pieces give nothing.
 */
#include "platform/fbservices/ScriptSplitter.h"

#include <gtest/gtest.h>

using fbsvc::SplitScript;

namespace {

struct Expected {
    const char* text;
    int line;
};

struct Case {
    const char* name;
    const char* script;
    std::vector<Expected> statements;
};

} // namespace

TEST(ScriptSplitter, CutsWhereTheServerWould)
{
    const Case cases[] = {
        {"plain statements, last one without terminator",
         "INSERT INTO A VALUES (1);\nINSERT INTO A VALUES (2)",
         {{"INSERT INTO A VALUES (1)", 1}, {"INSERT INTO A VALUES (2)", 2}}},
        {"terminators inside quotes and comments do not cut",
         "INSERT INTO A VALUES ('a;b', \"c;d\"); -- x;y\n/* p;\nq; */ UPDATE A SET X = 'it''s;';",
         {{"INSERT INTO A VALUES ('a;b', \"c;d\")", 1}, {"UPDATE A SET X = 'it''s;'", 3}}},
        {"SET TERM switches the terminator and is consumed",
         "SET TERM ^ ;\nCREATE PROCEDURE P AS\nBEGIN\n  X = 1;\nEND^\nSET TERM ; ^\nCOMMIT;",
         {{"CREATE PROCEDURE P AS\nBEGIN\n  X = 1;\nEND", 2}, {"COMMIT", 7}}},
        {"a multi-character terminator",
         "set term !! ;\nEXECUTE BLOCK AS BEGIN END!!\nset term ; !!\nSELECT 1 FROM RDB$DATABASE;",
         {{"EXECUTE BLOCK AS BEGIN END", 2}, {"SELECT 1 FROM RDB$DATABASE", 4}}},
        {"blank and comment-only pieces are no statements",
         "\n\n  ;; -- only a comment\n/* and\nanother */;\n\nDELETE FROM A;\n-- trailing",
         {{"DELETE FROM A", 7}}},
        {"the line is where the text starts, after leading comments",
         "-- header\n/* two\nlines */\n\n  DROP TABLE A;",
         {{"DROP TABLE A", 5}}},
        {"an empty script", "", {}},
    };
    for (const Case& c : cases) {
        const auto got = SplitScript(QString::fromUtf8(c.script));
        // The count is asserted first, so the loop below never indexes past the results.
        ASSERT_EQ(got.size(), qsizetype(c.statements.size())) << c.name;
        for (size_t i = 0; i < c.statements.size(); ++i) {
            EXPECT_EQ(got[i].text, QString::fromUtf8(c.statements[i].text)) << c.name << " #" << i;
            EXPECT_EQ(got[i].line, c.statements[i].line) << c.name << " #" << i;
        }
    }
}
