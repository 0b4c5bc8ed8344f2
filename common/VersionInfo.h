#pragma once
// The version block compiled into each program and its one reader, shared by
// the splash and About windows.
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <utility>
#include <vector>

struct VersionBlock {
    unsigned short fileVersion[4];
    unsigned short productVersion[4];
    unsigned fileOS;
    unsigned fileType;
    bool hasRussianTable; // string table 0419/04E3
    std::vector<std::pair<const char*, const char*>> strings; // UTF-8 key, UTF-8 value
};

// The program's block; nullptr when the executable carries none.
const VersionBlock* programVersionBlock();
void setProgramVersionBlock(const VersionBlock* block);

struct VersionBlockRegistrar {
    explicit VersionBlockRegistrar(const VersionBlock* block) { setProgramVersionBlock(block); }
};

struct VersionDisplay {
    QString version;      // Label_Version_02
    QString description;  // Label_Description_02 (suffix applied)
    QString rights;       // Label_Rights_02
    QStringList items;    // KEY=VALUE lines, in listing order
};

// Reads the block as the windows show it. descriptionSuffix is appended to a
// present description (the workstation adds its plate-recognition note).
VersionDisplay readVersionBlock(const VersionBlock* block, const QString& descriptionSuffix = {});

// Four numbers joined with "."; whole trailing zero parts dropped, ".0" kept
// when only one part would remain.
QString trimmedVersion(const unsigned short v[4]);
