#pragma once
// The template model: pages of bands holding positioned objects, plus the
// report's script, variables and queries. Units are millimetres.
#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

namespace reportengine {

enum class ObjectKind { Memo, Picture, Line, Rect };

enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };
enum class LineStyle { Solid, Dash, Dot };
// How a memo shows its text: as text, or as a symbol drawn from it (Symbols.h).
enum class MemoView { Text, CheckBox, Code128, Ean13, QrCode, Chart };

// Inner gaps of a memo between its frame and its text, mm: left and right
// unless the memo gives its own padding, top and bottom always.
inline constexpr double kTextGapX = 0.5;
inline constexpr double kTextGapY = 0.25;

struct FontSpec {
    QString family = QStringLiteral("Arial");
    double size = 10; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const FontSpec&) const = default;
};

struct FrameSpec {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    double width = 0.2; // mm
    QColor color = Qt::black;
    LineStyle style = LineStyle::Solid;
    bool any() const { return left || top || right || bottom; }
    // The framed sides as letters of "ltrb", as the file and the designer write them.
    QString sidesText() const;
    bool operator==(const FrameSpec&) const = default;
};

struct ReportObject {
    ObjectKind kind = ObjectKind::Memo;
    QString name;
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;

    // memo
    QString text; // lines separated by "\n"
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    bool autoHeight = false; // grows (and stretches its band) to fit the text
    bool shrink = false;     // a text that does not fit gets a smaller font
    double padding = kTextGapX; // room between the frame and the text, left and right
    QString displayFormat;   // for inserts without a format of their own
    MemoView view = MemoView::Text;

    // any object: its bottom follows the band's when the band grows
    bool stretchToBand = false;
    // any object: an expression; the object is left out where it is false
    QString visibleIf;

    // memo, rectangle: frame and fill (an invalid colour fills nothing);
    // line: its width, colour and style come from the frame
    FrameSpec frame;
    QColor fill;

    // picture: an embedded image, or a file whose path is built from inserts
    QImage image;
    QString file;
    bool smooth = true; // off for QR codes: pixels stay sharp
    bool stretch = true;
    bool keepAspect = true;
    bool center = true;

    bool operator==(const ReportObject& o) const;
};

enum class BandType {
    ReportTitle,
    PageHeader,
    ColumnHeader,
    Header,      // above the rows of the data band named by `link`
    MasterData,  // one output per row of `dataset`
    DetailData,  // rows of `dataset`, re-opened for each row of the band named by `link`
    GroupHeader, // data band `link`; a new group starts when `condition` changes
    GroupFooter, // group header `link`
    Footer,      // below the rows of the data band `link`
    ReportSummary,
    PageFooter,
};

struct Band {
    BandType type = BandType::MasterData;
    QString name;
    double height = 10;
    QString dataset;   // data bands
    QString link;      // see BandType
    QString condition; // group headers: text with inserts
    int rows = 1;      // data bands without a dataset print this many rows
    bool startNewPage = false;
    QString visibleIf; // an expression; the band is left out where it is false
    std::vector<ReportObject> objects;
    bool operator==(const Band&) const = default;
};

enum class Orientation { Portrait, Landscape };

struct Page {
    QString name;
    double paperWidth = 210; // portrait dimensions
    double paperHeight = 297;
    Orientation orientation = Orientation::Portrait;
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;
    std::vector<Band> bands;

    double width() const { return orientation == Orientation::Portrait ? paperWidth : paperHeight; }
    double height() const { return orientation == Orientation::Portrait ? paperHeight : paperWidth; }
    bool operator==(const Page&) const = default;
};

enum class ParamType { String, Integer, Float, Date, DateTime, Time, Boolean };

struct QueryParam {
    QString name;
    ParamType type = ParamType::String;
    QString value; // text with inserts, converted to the type when the query opens
    bool operator==(const QueryParam&) const = default;
};

struct QueryDef {
    QString name; // the dataset name bands and inserts use
    QString sql;
    std::vector<QueryParam> params;
    bool operator==(const QueryDef&) const = default;
};

struct VariableDef {
    QString name;
    QString value; // default, used when the program gives none
    bool operator==(const VariableDef&) const = default;
};

struct ReportModel {
    QString name;
    QString script; // kept as text; programs read its first line
    std::vector<VariableDef> variables;
    std::vector<QueryDef> queries;
    std::vector<Page> pages;
    bool operator==(const ReportModel&) const = default;

    // The model of a new template: one A4 portrait page with 10 mm margins.
    static ReportModel blank();
};

// What a template may ask for; a template beyond these is refused when it loads.
namespace bounds {
inline constexpr double kMaxPaper = 5000;     // mm, width and height of the paper
inline constexpr double kMaxPosition = 5000;  // mm, either way from the band's corner
inline constexpr double kMaxSize = 5000;      // mm, objects and bands
inline constexpr double kMaxFontSize = 500;   // pt
inline constexpr double kMaxFrameWidth = 20;  // mm
inline constexpr double kMaxPadding = 50;     // mm, a memo's room beside its text
inline constexpr int kMaxRows = 100000;       // a data band without a dataset
inline constexpr int kMaxPages = 100;         // pages of a template
inline constexpr int kMaxBands = 1000;        // bands of a page
inline constexpr int kMaxObjects = 5000;      // objects of a band
inline constexpr int kMaxNamed = 1000;        // variables, queries, parameters of a query
inline constexpr int kMaxText = 4 * 1024 * 1024; // characters of one text in the template
inline constexpr qint64 kMaxFile = 128 * 1024 * 1024; // bytes of a template file
} // namespace bounds

QString bandTypeName(BandType type);
bool bandTypeFromName(const QString& name, BandType* type);
bool isDataBand(BandType type);
QString objectKindName(ObjectKind kind);
QString paramTypeName(ParamType type);
bool paramTypeFromName(const QString& name, ParamType* type);

// The first line of a text, without its line break.
QString firstLine(const QString& text);
// The text with its first line replaced (a text without lines becomes the line).
QString replaceFirstLine(const QString& text, const QString& line);
// CR LF and lone CR become LF.
QString normalizeLineBreaks(QString text);

} // namespace reportengine
