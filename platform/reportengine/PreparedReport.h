#pragma once
// A prepared report: pages of positioned text, images, lines and boxes in
// millimetres from the paper's top left corner. Preview, printing and the
// exports all draw from this.
//
// Pages are kept compactly: what the items of one template object share
// (font, frame, picture...) is one style of the report, and a page holds per
// item only its place, its style and its text. Values known only later (the
// page count, totals shown above their rows) are filled in when known; until
// then they read as empty.
//
// A finished page is packed into bytes (PreparedPages): the first ones stay
// in memory up to a budget, the rest go to a temporary file, so that a long
// report takes about as much memory as a short one.
#include "platform/reportengine/ReportModel.h"

#include <QDateTime>
#include <QImage>
#include <QLineF>
#include <QRectF>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace reportengine {

// What the items of one template object have in common.
struct ItemStyle {
    enum class Kind { Text, Image, Line, Rect };
    Kind kind = Kind::Text;
    QString name; // the template object it came from

    // text
    FontSpec font;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    MemoView view = MemoView::Text;
    double padding = kTextGapX; // mm, left and right of the text

    // text, rect: frame and fill; line: pen from the frame
    FrameSpec frame;
    QColor fill;

    // image
    QImage image;
    bool smooth = true;
    bool stretch = true;
    bool keepAspect = true;
    bool center = true;
};

// The number or date a text item shows when its text is that one value (a
// memo of a lone insert): table exports write it as a number or a date, the
// text giving only its form. Late values come here once known too.
struct CellValue {
    enum class Kind : std::uint8_t { None, Number, Date, DateTime, Time };
    Kind kind = Kind::None;
    // Number: the value; dates and times: days since 30.12.1899, the time of
    // day as the fraction (the serial date of spreadsheets)
    double number = 0;
    // a value known only later: its number in PreparedShared::late; -1 for none
    int late = -1;

    bool isNone() const { return kind == Kind::None && late < 0; }
    // A number, date, date-time or time; anything else (texts, null) is None.
    static CellValue of(const QVariant& value);
    // A date or time with its fields as kept (in UTC, so that no clock change moves them).
    QDateTime dateTime() const;
};

// One item as a whole, for reading and for small producers.
struct PreparedItem : ItemStyle {
    using Kind = ItemStyle::Kind;
    QRectF rect; // mm
    QString text;
    QLineF line; // mm; from the rect's top left to its bottom right
    CellValue value;
};

// Styles and late values, shared by the pages of one report.
struct PreparedShared {
    std::vector<ItemStyle> styles;
    // late values by number; 0 is the page count
    std::vector<QString> late{QString()};
    // the same values as numbers or dates, where they are such
    std::vector<CellValue> lateValues{CellValue()};
};

// A value inserted into an item's text when it becomes known.
struct LateValue {
    int position = 0; // in the item's text
    int value = 0;    // number in PreparedShared::late
};

// Bytes of packed pages a report keeps in memory by default.
inline constexpr size_t kPagesInMemory = size_t(32) << 20;

// Copies of a page share its items until one of them is changed.
class PreparedPage {
public:
    double paperWidth = 210; // portrait dimensions
    double paperHeight = 297;
    Orientation orientation = Orientation::Portrait;

    double width() const { return orientation == Orientation::Portrait ? paperWidth : paperHeight; }
    double height() const { return orientation == Orientation::Portrait ? paperHeight : paperWidth; }

    int count() const { return int(d_->items.size()); }
    const ItemStyle& style(int index) const { return shared_->styles[d_->items[index].style]; }
    QRectF rect(int index) const;
    // The text with its late values as known now.
    QString text(int index) const;
    // The value the item shows, late values resolved as known now.
    CellValue value(int index) const;
    PreparedItem item(int index) const;
    std::vector<PreparedItem> items() const;
    // Items of a template object by name, in page order.
    std::vector<PreparedItem> find(const QString& name) const;

    // Adds an item with a style of its own.
    void add(const PreparedItem& item);
    // Adds an item of a style of the shared table.
    void add(int style, const QRectF& rect, const QString& text, const std::vector<LateValue>& late = {},
             const CellValue& value = {});

    const std::shared_ptr<PreparedShared>& shared() const { return shared_; }
    void setShared(std::shared_ptr<PreparedShared> shared) { shared_ = std::move(shared); }

    // The items as bytes (the paper is not included; late values stay
    // references), and back: false for bytes that are not such a page.
    QByteArray pack() const;
    bool unpack(const char* data, size_t size);

private:
    struct Item {
        // edges in micrometres: exact for the template's three decimals, and
        // small; edges that meet in millimetres meet here too
        std::int32_t left, top, right, bottom;
        std::uint32_t style;
        std::uint32_t text;   // offset into chars
        std::uint32_t length;
        std::int32_t late;    // first entry in late, -1 for none
    };
    struct Late {
        std::uint32_t item;
        std::uint32_t position;
        std::uint32_t value;
    };
    struct Body {
        std::vector<Item> items;
        QString chars;
        std::vector<Late> late;
        // the items that show one value, in item order
        std::vector<std::pair<std::uint32_t, CellValue>> values;
    };
    Body& body();
    std::shared_ptr<Body> d_ = std::make_shared<Body>();
    std::shared_ptr<PreparedShared> shared_ = std::make_shared<PreparedShared>();
};

// The pages of a report. Each finished page is packed; packed pages stay in
// memory up to a budget, later ones go to a temporary file of the user's
// that has no name in the file system (the system removes it when the pages
// are gone, and after a crash too). A page read back is unpacked anew; the
// last few read are kept. Copies of the list share the pages. Not for use
// from several threads.
class PreparedPages {
public:
    PreparedPages();

    size_t size() const;
    bool empty() const { return size() == 0; }
    // A page as a value: it stays valid whatever happens to the list.
    PreparedPage operator[](size_t index) const;
    PreparedPage at(size_t index) const; // std::out_of_range past the end
    PreparedPage front() const { return (*this)[0]; }
    PreparedPage back() const { return (*this)[size() - 1]; }
    // A page's paper as shown (width, height in mm), without reading the page.
    double width(size_t index) const;
    double height(size_t index) const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = PreparedPage;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = PreparedPage;
        const_iterator(const PreparedPages* pages, size_t index) : pages_(pages), index_(index) {}
        PreparedPage operator*() const { return (*pages_)[index_]; }
        const_iterator& operator++()
        {
            ++index_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return index_ == o.index_; }
        bool operator!=(const const_iterator& o) const { return index_ != o.index_; }

    private:
        const PreparedPages* pages_;
        size_t index_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // ----- while the report is laid out -----
    // Starts a new last page, open for items; the one before must be closed.
    PreparedPage& append(PreparedPage page);
    // The open last page.
    PreparedPage& open();
    // Packs the open page away; false with the reason when it cannot be
    // written (the page is then dropped).
    bool close(QString* error);
    // Bytes of packed pages kept in memory before the file takes them.
    void setMemoryBudget(size_t bytes);
    // Where the pages are: bytes packed in memory and in the file.
    size_t bytesInMemory() const;
    size_t bytesInFile() const;
    // The folder of the pages' file (TMPDIR, else /tmp); empty while they have none.
    QString fileFolder() const;

private:
    struct Store;
    std::shared_ptr<Store> s_;
};

struct PreparedReport {
    PreparedPages pages;
    std::shared_ptr<PreparedShared> shared = std::make_shared<PreparedShared>();
    // False while pages are still being added, and after a stopped preparation.
    bool complete = true;
    // Pages laid out to their end (the last page may still be growing).
    int pagesDone = 0;

    // A new last page on the report's shared table.
    PreparedPage& addPage(double paperWidth, double paperHeight, Orientation orientation);
};

} // namespace reportengine
