/*
 * Helpers for the template model: comparison of objects by value, the blank template, and the text
 * names of band, object and parameter types that the file format uses. It also handles line breaks
 * in memo text and in the script.
 */
#include "platform/reportengine/ReportModel.h"

namespace reportengine {

bool ReportObject::operator==(const ReportObject& o) const
{
    // images compare by pixels: a reloaded PNG is a different QImage object
    auto sameImage = [](const QImage& a, const QImage& b) {
        // Two null images are equal, and a null image never equals a non-null one.
        if (a.isNull() || b.isNull())
            return a.isNull() == b.isNull();
        // Both images are converted to one format, so the same pixels stored as RGB32 and as
        // ARGB32 compare equal.
        return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
    };
    // Every field of the struct takes part, the image through sameImage.
    return kind == o.kind && name == o.name && left == o.left && top == o.top && width == o.width
        && height == o.height && text == o.text && font == o.font && hAlign == o.hAlign
        && vAlign == o.vAlign && wordWrap == o.wordWrap && autoHeight == o.autoHeight && shrink == o.shrink
        && padding == o.padding
        && stretchToBand == o.stretchToBand && visibleIf == o.visibleIf && displayFormat == o.displayFormat && view == o.view && frame == o.frame && fill == o.fill
        && sameImage(image, o.image) && file == o.file && smooth == o.smooth && stretch == o.stretch
        && keepAspect == o.keepAspect && center == o.center;
}

// The Page defaults give A4 portrait with 10 mm margins and no bands; only the name is set here.
ReportModel ReportModel::blank()
{
    ReportModel m;
    Page p;
    p.name = QStringLiteral("Page1");
    m.pages.push_back(p);
    return m;
}

namespace {
struct BandName {
    BandType type;
    const char* name;
};
// These strings are the band "type" attribute in the file; a type missing here gets an empty name
// from bandTypeName.
const BandName kBandNames[] = {
    {BandType::ReportTitle, "ReportTitle"},   {BandType::PageHeader, "PageHeader"},
    {BandType::ColumnHeader, "ColumnHeader"}, {BandType::Header, "Header"},
    {BandType::MasterData, "MasterData"},     {BandType::DetailData, "DetailData"},
    {BandType::GroupHeader, "GroupHeader"},   {BandType::GroupFooter, "GroupFooter"},
    {BandType::Footer, "Footer"},             {BandType::ReportSummary, "ReportSummary"},
    {BandType::PageFooter, "PageFooter"},
};
struct ParamName {
    ParamType type;
    const char* name;
};
// Parameter type names as written in a param's "type" attribute.
const ParamName kParamNames[] = {
    {ParamType::String, "string"}, {ParamType::Integer, "integer"},   {ParamType::Float, "float"},
    {ParamType::Date, "date"},     {ParamType::DateTime, "datetime"}, {ParamType::Time, "time"},
    {ParamType::Boolean, "boolean"},
};
} // namespace

QString bandTypeName(BandType type)
{
    for (const auto& b : kBandNames)
        if (b.type == type)
            return QString::fromLatin1(b.name);
    return QString();
}

// The match is exact and case-sensitive, and *type is left untouched when no name matches.
// paramTypeFromName works the same way.
bool bandTypeFromName(const QString& name, BandType* type)
{
    for (const auto& b : kBandNames)
        if (name == QLatin1String(b.name)) {
            *type = b.type;
            return true;
        }
    return false;
}

bool isDataBand(BandType type) { return type == BandType::MasterData || type == BandType::DetailData; }

// Each kind's name is also the element name of that object in the file.
QString objectKindName(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Memo: return QStringLiteral("memo");
    case ObjectKind::Picture: return QStringLiteral("picture");
    case ObjectKind::Line: return QStringLiteral("line");
    case ObjectKind::Rect: return QStringLiteral("rect");
    }
    return QString();
}

QString paramTypeName(ParamType type)
{
    for (const auto& p : kParamNames)
        if (p.type == type)
            return QString::fromLatin1(p.name);
    return QString();
}

bool paramTypeFromName(const QString& name, ParamType* type)
{
    for (const auto& p : kParamNames)
        if (name == QLatin1String(p.name)) {
            *type = p.type;
            return true;
        }
    return false;
}

// CR LF must be replaced before a lone CR; otherwise "a\r\nb" would become "a\n\nb".
QString normalizeLineBreaks(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// For "SELECT 1\r\nFROM t" this gives "SELECT 1"; a text without breaks is returned whole, and an
// empty one stays empty.
QString firstLine(const QString& text)
{
    const QString t = normalizeLineBreaks(text);
    const int nl = t.indexOf(QLatin1Char('\n'));
    return nl < 0 ? t : t.left(nl);
}

// For the text "a\nb\nc" and the line "x" this gives "x\nb\nc". The rest of the text is
// normalised, but the new line is used as given, so callers normalise it themselves.
QString replaceFirstLine(const QString& text, const QString& line)
{
    const QString t = normalizeLineBreaks(text);
    const int nl = t.indexOf(QLatin1Char('\n'));
    return nl < 0 ? line : line + t.mid(nl);
}

// The letters always come in l, t, r, b order: left and bottom give "lb", and no side gives an
// empty string.
QString FrameSpec::sidesText() const
{
    QString s;
    if (left)
        s += QLatin1Char('l');
    if (top)
        s += QLatin1Char('t');
    if (right)
        s += QLatin1Char('r');
    if (bottom)
        s += QLatin1Char('b');
    return s;
}

} // namespace reportengine
