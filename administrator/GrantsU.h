#pragma once
// An operator's rights (OPERATOR.GRANTS): the 37 keys in the order of the
// rights tree, which reader and writer go by. A right holds only for "YES".
#include <QString>
#include <QStringList>

#include <array>

struct TGrant {
    const char* key;
    const char* caption;  // the tree node
    bool newUser;         // checked when the card opens for a new operator
    bool firstRun;        // what the first-run administrator gets
};

constexpr int kGrantCount = 37;
const std::array<TGrant, kGrantCount>& Grants();
// Node 1 ("DEZ eviridera") is the parent of nodes 2 to 35; 0, 1 and 36 stand at the top.
int GrantParent(int index);

using TGrantChecks = std::array<bool, kGrantCount>;

// All 37 keys as KEY=YES or KEY=NO, every line followed by CR LF.
QString ChecksToGrants(const TGrantChecks& checks);
// Each node checked exactly when its key's value is "YES".
TGrantChecks GrantsToChecks(const QStringList& lines);
// The first-run administrator's rights: no line break after the last line.
QString FirstRunGrantsText();
TGrantChecks NewUserChecks();

// The rights text with ADM=YES: the line of ADM replaced, or appended; every
// other line stays as it was.
QString GrantAdm(const QString& grants);
