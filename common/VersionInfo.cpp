#include "common/VersionInfo.h"

namespace {
// The pointer is constant-initialized to nullptr, so a VersionBlockRegistrar running during
// another file's static initialization finds it ready.
const VersionBlock*& current()
{
    static const VersionBlock* block = nullptr;
    return block;
}

// Any value not listed as a case shows as "Unknown".
QString osName(unsigned os)
{
    switch (os) {
    case 0x1: return QStringLiteral("Windows 3.xx");
    case 0x2: return QStringLiteral("16-bit OS/2 Presentation Manager");
    case 0x3: return QStringLiteral("32-bit OS/2 Presentation Manager");
    case 0x4: return QStringLiteral("32-bit Windows");
    case 0x10000: return QStringLiteral("MS-DOS");
    case 0x10001: return QStringLiteral("Windows 3.xx with MS-DOS");
    case 0x10004: return QStringLiteral("32-bit Windows with MS-DOS");
    case 0x20000: return QStringLiteral("16-bit OS/2");
    case 0x20002: return QStringLiteral("16-bit OS/2 with Presentation Manager");
    case 0x30000: return QStringLiteral("32-bit OS/2");
    case 0x30003: return QStringLiteral("32-bit OS/2 with Presentation Manager");
    case 0x40000: return QStringLiteral("Windows NT");
    case 0x40004: return QStringLiteral("Windows NT with 32 bit Windows");
    default: return QStringLiteral("Unknown");
    }
}

QString fileTypeName(unsigned t)
{
    switch (t) {
    case 1: return QStringLiteral("Application");
    case 2: return QStringLiteral("Dynamic-Link Library");
    case 3: return QStringLiteral("Device Driver");
    case 4: return QStringLiteral("Font");
    case 5: return QStringLiteral("Virtual Device Driver");
    case 7: return QStringLiteral("Static-Link Library");
    default: return QStringLiteral("Unknown");
    }
}

// Keys match exactly and case-sensitively. The first pair with the key wins, and nullptr means
// absent.
const char* lookup(const VersionBlock& b, const char* key)
{
    for (const auto& [k, v] : b.strings)
        if (qstrcmp(k, key) == 0)
            return v;
    return nullptr;
}
} // namespace

const VersionBlock* programVersionBlock() { return current(); }
void setProgramVersionBlock(const VersionBlock* block) { current() = block; }

QString trimmedVersion(const unsigned short v[4])
{
    int last = 3;
    while (last > 0 && v[last] == 0)
        --last;
    QStringList parts;
    for (int i = 0; i <= last; ++i)
        parts << QString::number(v[i]);
    if (parts.size() == 1)
        parts << QStringLiteral("0");
    return parts.join(u'.');
}

VersionDisplay readVersionBlock(const VersionBlock* block, const QString& descriptionSuffix)
{
    VersionDisplay d;
    if (!block)
        return d;
    d.version = trimmedVersion(block->fileVersion);
    const unsigned short* p = block->productVersion;
    // The product version always shows all four parts, unlike the trimmed file version.
    d.items << QStringLiteral("ProductVersion=%1.%2.%3.%4").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]);
    d.items << QStringLiteral("OperatingSystem=") + osName(block->fileOS);
    d.items << QStringLiteral("FileType=") + fileTypeName(block->fileType);
    // Without the Russian table the strings are not read, so description and rights stay empty.
    if (!block->hasRussianTable)
        return d;

    struct Listed {
        const char* key;
        const char* shownAs;
    };
    // the order of the listing, with the names the list shows
    static const Listed kListed[] = {
        {"Comments", "Comments"},
        {"CompanyName", "Company Name"},
        {"FileDescription", nullptr},
        {"InternalName", "Internal Name"},
        {"LegalCopyright", nullptr},
        {"LegalTradeMarks", "Legal Trademarks"},
        {"OriginalFileName", "Original Filename"},
        {"PrivateBuild", "Private Build"},
        {"ProductName", "Product Name"},
        {"SpecialBuild", "Special Build"},
    };
    // Listed keys missing from the block are skipped, and strings not named in kListed never
    // appear.
    for (const Listed& l : kListed) {
        const char* value = lookup(*block, l.key);
        if (!value)
            continue;
        const QString text = QString::fromUtf8(value);
        // These two keys have a null shownAs because they fill their own fields and never reach
        // the items branch.
        if (qstrcmp(l.key, "FileDescription") == 0)
            d.description = text + descriptionSuffix;
        else if (qstrcmp(l.key, "LegalCopyright") == 0)
            d.rights = text;
        else
            d.items << QString::fromLatin1(l.shownAs) + u'=' + text;
    }
    return d;
}
