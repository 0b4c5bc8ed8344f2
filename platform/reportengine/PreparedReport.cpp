/*
 * Stores the items of laid-out report pages compactly and moves finished pages between memory and
 * an unnamed temporary file. A PreparedPage keeps per item only integer edges in micrometres, an
 * index into the shared style table and a slice of one character buffer; late values are spliced
 * into texts only when read. pack turns a page body into delta-encoded bytes and unpack rebuilds
 * it, rejecting malformed input. PreparedPages holds one open page while layout adds items; close
 * packs it into memory until the budget is exceeded and into the file after that, and reading a
 * page back unpacks it anew, with a small cache of recently read pages.
 */
#include "platform/reportengine/PreparedReport.h"

#include "platform/reportengine/DisplayFormat.h"
#include "platform/reportengine/UnnamedFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace reportengine {
namespace {

// Rounds to the nearest micrometre, so 12.3456 mm becomes 12346.
std::int32_t micro(double mm) { return std::int32_t(std::lround(mm * 1000.0)); }
double mm(std::int32_t micro) { return micro / 1000.0; }

// Day zero of the spreadsheet serial date, so 31.12.1899 is serial 1.
const QDate kSerialZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

double serial(const QDate& d, const QTime& t)
{
    // Whole days from day zero plus the time of day as a fraction; an invalid time adds nothing.
    // For example, 1.1.1900 at 12:00 gives 2 + 0.5 = 2.5.
    return double(kSerialZero.daysTo(d)) + (t.isValid() ? t.msecsSinceStartOfDay() / kMsPerDay : 0.0);
}

} // namespace

// Invalid or null variants, invalid dates and times, and values that are not numeric or not finite
// all give Kind::None.
CellValue CellValue::of(const QVariant& v)
{
    CellValue c;
    if (!v.isValid() || v.isNull())
        return c;
    switch (v.typeId()) {
    case QMetaType::QDate:
        if (v.toDate().isValid())
            c = {Kind::Date, serial(v.toDate(), QTime())};
        return c;
    case QMetaType::QDateTime:
        if (v.toDateTime().isValid())
            c = {Kind::DateTime, serial(v.toDateTime().date(), v.toDateTime().time())};
        return c;
    case QMetaType::QTime:
        if (v.toTime().isValid())
            c = {Kind::Time, serial(kSerialZero, v.toTime())};
        return c;
    default:
        // Infinite and NaN numbers stay None.
        if (isNumeric(v) && std::isfinite(v.toDouble()))
            c = {Kind::Number, v.toDouble()};
        return c;
    }
}

QDateTime CellValue::dateTime() const
{
    // floor keeps the fraction in [0, 1) for negative serials too: -0.25 gives day -1 plus 18
    // hours, that is 29.12.1899 18:00.
    const double days = std::floor(number);
    const qint64 ms = std::llround((number - days) * kMsPerDay);
    // in UTC, so that no clock change of the local zone moves the fields
    return QDateTime(kSerialZero.addDays(qint64(days)), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

PreparedPage::Body& PreparedPage::body()
{
    // Copy-on-write: a body shared with another copy of the page is cloned before it changes, so
    // the other copies keep their items. Every mutation must go through body() and not touch d_
    // directly.
    if (d_.use_count() > 1)
        d_ = std::make_shared<Body>(*d_);
    return *d_;
}

QRectF PreparedPage::rect(int index) const
{
    // The index is not checked; callers pass 0 to count() - 1.
    const Item& i = d_->items[index];
    return QRectF(QPointF(mm(i.left), mm(i.top)), QPointF(mm(i.right), mm(i.bottom)));
}

QString PreparedPage::text(int index) const
{
    const Item& i = d_->items[index];
    // The item's text is its slice of the page's single character buffer.
    QString t = d_->chars.mid(i.text, i.length);
    if (i.late < 0)
        return t;
    // inserted from the end, so earlier positions stay valid
    const std::vector<Late>& late = d_->late;
    // The late entries of one item are contiguous from i.late, because add pushes them together;
    // this finds where they end.
    size_t end = size_t(i.late);
    while (end < late.size() && late[end].item == std::uint32_t(index))
        ++end;
    for (size_t k = end; k-- > size_t(i.late);) {
        const Late& l = late[k];
        // A late value number past the shared table is skipped, so the text is shown without it.
        if (l.value < shared_->late.size())
            t.insert(int(l.position), shared_->late[l.value]);
    }
    return t;
}

CellValue PreparedPage::value(int index) const
{
    const auto& values = d_->values;
    // values is sorted by item index because add appends it in item order, which allows a binary
    // search; an item with no entry reads as None.
    const auto it = std::lower_bound(values.begin(), values.end(), std::uint32_t(index),
                                     [](const auto& v, std::uint32_t i) { return v.first < i; });
    if (it == values.end() || it->first != std::uint32_t(index))
        return {};
    const CellValue& v = it->second;
    if (v.late < 0)
        return v;
    // A late value reads as None until its slot exists in lateValues.
    return size_t(v.late) < shared_->lateValues.size() ? shared_->lateValues[size_t(v.late)] : CellValue();
}

PreparedItem PreparedPage::item(int index) const
{
    PreparedItem it;
    // Copies only the style part of the item through its base class.
    static_cast<ItemStyle&>(it) = style(index);
    it.rect = rect(index);
    it.text = text(index);
    it.value = value(index);
    it.line = QLineF(it.rect.topLeft(), it.rect.bottomRight());
    return it;
}

std::vector<PreparedItem> PreparedPage::items() const
{
    std::vector<PreparedItem> out;
    out.reserve(d_->items.size());
    for (int i = 0; i < count(); ++i)
        out.push_back(item(i));
    return out;
}

std::vector<PreparedItem> PreparedPage::find(const QString& name) const
{
    std::vector<PreparedItem> out;
    for (int i = 0; i < count(); ++i)
        if (style(i).name == name)
            out.push_back(item(i));
    return out;
}

// Each call appends a new style to the shared table, so the table grows by one entry per item
// added this way; no late values are passed.
void PreparedPage::add(const PreparedItem& item)
{
    shared_->styles.push_back(item);
    add(int(shared_->styles.size()) - 1, item.rect, item.text, {}, item.value);
}

void PreparedPage::add(int style, const QRectF& r, const QString& text, const std::vector<LateValue>& late,
                       const CellValue& value)
{
    Body& d = body();
    if (!value.isNone())
        d.values.emplace_back(std::uint32_t(d.items.size()), value);
    Item i;
    i.left = micro(r.left());
    i.top = micro(r.top());
    i.right = micro(r.right());
    i.bottom = micro(r.bottom());
    i.style = std::uint32_t(style);
    // The offset is the buffer length before this text is appended, so slices never overlap and
    // follow item order.
    i.text = std::uint32_t(d.chars.size());
    i.length = std::uint32_t(text.size());
    i.late = late.empty() ? -1 : std::int32_t(d.late.size());
    for (const LateValue& l : late)
        d.late.push_back({std::uint32_t(d.items.size()), std::uint32_t(l.position), std::uint32_t(l.value)});
    d.chars += text;
    d.items.push_back(i);
}

// ---------- packing ----------
//
// A packed page: a format byte, the item count, the texts of all items one
// after another (UTF-8, or UTF-16 as it is for a text with a lone surrogate
// half, which UTF-8 cannot carry), then per item a flags byte, its style and
// its edges as differences from the last item of the same style (the cells
// of a table's rows differ in their top only), the length of its text, its
// late values and its value. Numbers are variable-length integers.

namespace {

// The first byte of a packed page: how the texts are encoded.
enum : std::uint8_t { kUtf8 = 1, kUtf16 = 2 };
// Bits of the per-item flags byte; a set Same bit means the field is left out and taken from the
// last item of the style.
enum : std::uint8_t {
    kSameLeft = 1,
    kSameWidth = 2,
    kSameHeight = 4,
    kHasLate = 8,
    kHasValue = 16,
    kHasText = 32,
};
// a value's number: as it is, in thousandths, or as days and milliseconds
enum : std::uint8_t { kRaw = 0, kThousandths = 1, kDaysMs = 2 };

// Seven bits per byte, lowest first, with the high bit marking that more follow; 300 is written as
// 0xAC 0x02. Ten bytes hold any 64-bit value.
void putVar(QByteArray& out, std::uint64_t v)
{
    char buf[10];
    int n = 0;
    while (v >= 0x80) {
        buf[n++] = char(v | 0x80);
        v >>= 7;
    }
    buf[n++] = char(v);
    out.append(buf, n);
}

// Zigzag mapping keeps small negatives short: 0, -1, 1, -2 become 0, 1, 2, 3, and -3 becomes 5.
void putSigned(QByteArray& out, std::int64_t v) { putVar(out, (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63)); }

// The exactness checks compare bit patterns, so -0.0 and 0.0 count as different.
std::uint64_t bitsOf(double d)
{
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
}

// A bounds-checked cursor: a read past the end clears ok and returns 0 or null, so a caller can
// check ok once after several reads.
struct Reader {
    const unsigned char* p;
    const unsigned char* end;
    bool ok = true;

    std::uint64_t var()
    {
        std::uint64_t v = 0;
        // More than ten continuation bytes fail, as a value that long cannot fit in 64 bits.
        for (int shift = 0; shift < 64; shift += 7) {
            if (p == end) {
                ok = false;
                return 0;
            }
            const unsigned char c = *p++;
            v |= std::uint64_t(c & 0x7F) << shift;
            if (!(c & 0x80))
                return v;
        }
        ok = false;
        return 0;
    }
    std::int64_t sig()
    {
        const std::uint64_t v = var();
        // Undoes the zigzag mapping: 5 gives -3.
        return std::int64_t(v >> 1) ^ -std::int64_t(v & 1);
    }
    std::uint8_t byte()
    {
        if (p == end) {
            ok = false;
            return 0;
        }
        return *p++;
    }
    const char* bytes(size_t n)
    {
        // Compares the remaining length first, so p never moves past end.
        if (size_t(end - p) < n) {
            ok = false;
            return nullptr;
        }
        const char* at = reinterpret_cast<const char*>(p);
        p += n;
        return at;
    }
};

// Edges of the last item of a style, the base that deltas are taken from; a style's first item
// uses all zeros.
struct Last {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

// Grows on demand, so a newly seen style starts from a zero base. pack and unpack update the bases
// in the same order, so both sides compute the same deltas.
Last& lastOf(std::vector<Last>& last, std::uint32_t style)
{
    if (style >= last.size())
        last.resize(size_t(style) + 1);
    return last[style];
}

} // namespace

QByteArray PreparedPage::pack() const
{
    const Body& d = *d_;
    QByteArray out;
    out.reserve(16 + d.chars.size() + qsizetype(d.items.size()) * 8);
    QByteArray chars = d.chars.toUtf8();
    // The UTF-8 round trip is only checked when a surrogate appears; without one, UTF-8 always
    // carries the text.
    bool utf8 = true;
    for (QChar c : d.chars)
        if (c.isSurrogate()) {
            // whole pairs make it through UTF-8, a lone half does not
            utf8 = QString::fromUtf8(chars) == d.chars;
            break;
        }
    if (!utf8)
        chars = QByteArray(reinterpret_cast<const char*>(d.chars.utf16()), d.chars.size() * 2);
    out.append(char(utf8 ? kUtf8 : kUtf16));
    putVar(out, d.items.size());
    // The byte length of the texts comes before them, so unpack can slice them out before reading
    // the items.
    putVar(out, std::uint64_t(chars.size()));
    out += chars;
    std::vector<Last> last;
    // A cursor into values; it advances in step with the items, since both are in item order.
    size_t value = 0;
    for (size_t k = 0; k < d.items.size(); ++k) {
        const Item& i = d.items[k];
        Last& l = lastOf(last, i.style);
        // Width and height are stored instead of right and bottom, because the cells of table rows
        // repeat them.
        const std::int32_t width = i.right - i.left, height = i.bottom - i.top;
        std::uint8_t flags = 0;
        if (i.left == l.left)
            flags |= kSameLeft;
        if (width == l.width)
            flags |= kSameWidth;
        if (height == l.height)
            flags |= kSameHeight;
        if (i.late >= 0)
            flags |= kHasLate;
        const bool hasValue = value < d.values.size() && d.values[value].first == k;
        if (hasValue)
            flags |= kHasValue;
        if (i.length > 0)
            flags |= kHasText;
        out.append(char(flags));
        putVar(out, i.style);
        if (!(flags & kSameLeft))
            putSigned(out, std::int64_t(i.left) - l.left);
        // The top is always written as a delta; across table rows it is the field that changes.
        putSigned(out, std::int64_t(i.top) - l.top);
        if (!(flags & kSameWidth))
            putSigned(out, width);
        if (!(flags & kSameHeight))
            putSigned(out, height);
        // The base is updated after encoding; unpack does the same after decoding.
        l = {i.left, i.top, width, height};
        if (i.length > 0)
            putVar(out, i.length);
        if (i.late >= 0) {
            size_t end = size_t(i.late);
            while (end < d.late.size() && d.late[end].item == std::uint32_t(k))
                ++end;
            // The number of late entries, then a position and value number for each.
            putVar(out, end - size_t(i.late));
            for (size_t n = size_t(i.late); n < end; ++n) {
                putVar(out, d.late[n].position);
                putVar(out, d.late[n].value);
            }
        }
        if (hasValue) {
            const CellValue& v = d.values[value++].second;
            std::uint8_t mode = kRaw;
            std::int64_t a = 0, b = 0;
            const double x = v.number;
            if (v.kind == CellValue::Kind::Number) {
                // A number below 1e12 whose thousandths round-trip exactly is written as a short
                // integer. For example, 12.5 gives a = 12500, while 0.1234 fails the check and is
                // written as a raw 8-byte double.
                if (std::abs(x) < 1e12) {
                    a = std::llround(x * 1000.0);
                    if (bitsOf(double(a) / 1000.0) == bitsOf(x))
                        mode = kThousandths;
                }
            } else if (v.kind != CellValue::Kind::None && std::abs(x) < 1e7) {
                a = std::int64_t(std::floor(x));
                b = std::llround((x - double(a)) * kMsPerDay);
                if (bitsOf(double(a) + b / kMsPerDay) == bitsOf(x))
                    mode = kDaysMs;
            }
            // Kind in the low three bits, bit 8 for a late value, and the mode in the high nibble.
            out.append(char(std::uint8_t(v.kind) | (v.late >= 0 ? 8 : 0) | (mode << 4)));
            if (mode == kThousandths) {
                putSigned(out, a);
            } else if (mode == kDaysMs) {
                putSigned(out, a);
                putVar(out, std::uint64_t(b));
            } else {
                // The raw double in the machine's byte order, for values the short forms cannot
                // hold exactly.
                out.append(reinterpret_cast<const char*>(&x), sizeof x);
            }
            if (v.late >= 0)
                putVar(out, std::uint64_t(v.late));
        }
    }
    return out;
}

// Builds into a local body and installs it only at the end, so a false return leaves the page as
// it was; the paper fields are not touched.
bool PreparedPage::unpack(const char* data, size_t size)
{
    Body d;
    Reader r{reinterpret_cast<const unsigned char*>(data), reinterpret_cast<const unsigned char*>(data) + size};
    const std::uint8_t format = r.byte();
    const std::uint64_t count = r.var();
    const std::uint64_t charBytes = r.var();
    // Each item takes at least one byte, so counts larger than the input are rejected before
    // anything is reserved.
    if (!r.ok || (format != kUtf8 && format != kUtf16) || count > size || charBytes > size)
        return false;
    const char* chars = r.bytes(size_t(charBytes));
    if (!r.ok)
        return false;
    if (format == kUtf8)
        d.chars = QString::fromUtf8(chars, qsizetype(charBytes));
    else
        d.chars = QString(reinterpret_cast<const QChar*>(chars), qsizetype(charBytes / 2));
    d.items.reserve(size_t(count));
    std::vector<Last> last;
    std::uint32_t offset = 0;
    for (std::uint32_t k = 0; k < count && r.ok; ++k) {
        const std::uint8_t flags = r.byte();
        const std::uint64_t style = r.var();
        // The style must exist in the shared table, so setShared must be called first, with the
        // table the page was packed against.
        if (!r.ok || style >= shared_->styles.size())
            return false;
        Last& l = lastOf(last, std::uint32_t(style));
        Item i;
        i.style = std::uint32_t(style);
        // Mirrors pack: the same base and the same field order.
        i.left = (flags & kSameLeft) ? l.left : std::int32_t(l.left + r.sig());
        i.top = std::int32_t(l.top + r.sig());
        const std::int32_t width = (flags & kSameWidth) ? l.width : std::int32_t(r.sig());
        const std::int32_t height = (flags & kSameHeight) ? l.height : std::int32_t(r.sig());
        i.right = i.left + width;
        i.bottom = i.top + height;
        l = {i.left, i.top, width, height};
        i.text = offset;
        i.length = (flags & kHasText) ? std::uint32_t(r.var()) : 0;
        // Texts are placed back to back from offset 0 in item order, matching the buffer pack
        // wrote; a length that runs past the buffer fails.
        offset += i.length;
        if (offset > std::uint32_t(d.chars.size()))
            return false;
        i.late = -1;
        if (flags & kHasLate) {
            i.late = std::int32_t(d.late.size());
            const std::uint64_t n = r.var();
            // An entry count larger than the input cannot be real.
            if (n > size)
                return false;
            for (std::uint64_t m = 0; m < n; ++m) {
                const std::uint64_t position = r.var();
                const std::uint64_t value = r.var();
                d.late.push_back({k, std::uint32_t(position), std::uint32_t(value)});
            }
        }
        if (flags & kHasValue) {
            const std::uint8_t b = r.byte();
            CellValue v;
            v.kind = CellValue::Kind(b & 7);
            // Only None through Time are accepted as kinds.
            if (v.kind > CellValue::Kind::Time)
                return false;
            const std::uint8_t mode = b >> 4;
            if (mode == kThousandths) {
                v.number = double(r.sig()) / 1000.0;
            } else if (mode == kDaysMs) {
                const std::int64_t days = r.sig();
                v.number = double(days) + std::int64_t(r.var()) / kMsPerDay;
            } else {
                const char* raw = r.bytes(sizeof v.number);
                if (!raw)
                    return false;
                std::memcpy(&v.number, raw, sizeof v.number);
            }
            if (b & 8)
                v.late = int(r.var());
            d.values.emplace_back(k, v);
        }
        d.items.push_back(i);
    }
    // Leftover bytes, or characters that no item uses, mean the bytes are not a page.
    if (!r.ok || r.p != r.end || offset != std::uint32_t(d.chars.size()))
        return false;
    // A new shared body, so copies still holding the old one keep it unchanged.
    d_ = std::make_shared<Body>(std::move(d));
    return true;
}

// ---------- the list of pages ----------

namespace {

// Packed pages read back that stay unpacked: the pages shown, the page
// searched, the pages an export walks.
constexpr size_t kUnpackedKept = 8;

// The system's message for an errno value, in the local encoding.
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

} // namespace

struct PreparedPages::Store {
    struct Entry {
        double paperWidth = 0, paperHeight = 0;
        Orientation orientation = Orientation::Portrait;
        // The length of the packed page in bytes.
        std::uint32_t size = 0;
        std::uint64_t offset = 0; // in the file, for the pages past the memory's
    };
    std::vector<Entry> entries;        // packed pages
    std::vector<QByteArray> inMemory;  // the first ones
    bool toFile = false;                // the budget is used up: later pages go to the file
    size_t budget = kPagesInMemory;
    size_t memoryBytes = 0;
    std::uint64_t fileBytes = 0;
    int fd = -1;
    QString dir;

    // The page being laid out; it is not packed until close.
    std::optional<PreparedPage> openPage;
    std::shared_ptr<PreparedShared> shared = std::make_shared<PreparedShared>();
    // most recently read first
    std::vector<std::pair<size_t, PreparedPage>> unpacked;

    // Closing the last descriptor releases the unnamed file and its contents.
    ~Store()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // A file without a name: the system removes it with the last
    // descriptor, also when the program crashes. It goes to the user's
    // temporary folder (TMPDIR), else to the system's: a TMPDIR that is
    // missing or will not take the file gives way to /tmp.
    bool openFile(QString* error)
    {
        const QString system = QStringLiteral("/tmp");
        QStringList folders;
        const QString user = qEnvironmentVariable("TMPDIR");
        // A relative TMPDIR is resolved against the current directory. /tmp is added only when it
        // is not already the user's folder, so one or two folders are tried.
        if (!user.isEmpty())
            folders << QDir::cleanPath(QDir::current().absoluteFilePath(user));
        if (!folders.contains(system))
            folders << system;
        QStringList causes;
        for (const QString& folder : folders) {
            const int e = openIn(folder);
            if (e == 0) {
                dir = folder;
                return true;
            }
            // The cause for each folder that failed, for the message below.
            causes << systemError(e);
        }
        // The message names one folder or both, with the system's cause for each.
        if (folders.size() == 1)
            *error = QStringLiteral("Отчёт прерван: не удалось создать временный файл для его страниц в папке %1: %2")
                         .arg(QDir::toNativeSeparators(folders[0]), causes[0]);
        else
            *error = QStringLiteral("Отчёт прерван: не удалось создать временный файл для его страниц ни в папке %1 "
                                    "(%2), ни в папке %3 (%4)")
                         .arg(QDir::toNativeSeparators(folders[0]), causes[0], QDir::toNativeSeparators(folders[1]),
                              causes[1]);
        return false;
    }

    // The file in `folder`; 0, or the system's error number.
    int openIn(const QString& folder)
    {
        fd = openUnnamedFile(QFile::encodeName(folder), "report-pages");
        // A negative descriptor means failure, with errno giving the cause.
        return fd >= 0 ? 0 : errno;
    }

    bool write(const QByteArray& data, QString* error)
    {
        if (fd < 0 && !openFile(error))
            return false;
        qsizetype done = 0;
        while (done < data.size()) {
            // pwrite writes at the end of the pages already in the file, and the loop continues
            // after partial writes.
            const ssize_t n = ::pwrite(fd, data.constData() + done, size_t(data.size() - done),
                                       off_t(fileBytes + std::uint64_t(done)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write that takes no bytes is reported as out of space.
                const int e = n < 0 ? errno : ENOSPC;
                // what part of the page went in goes out again
                if (::ftruncate(fd, off_t(fileBytes)) != 0) {
                }
                // A full disk or quota gets its own message; other errors quote the system's text.
                if (e == ENOSPC || e == EDQUOT)
                    *error = QStringLiteral("Отчёт прерван: на диске не хватает места для его страниц "
                                            "(временная папка %1). Освободите место на диске или сузьте "
                                            "условия отбора.")
                                 .arg(QDir::toNativeSeparators(dir));
                else
                    *error = QStringLiteral("Отчёт прерван: не удалось записать его страницы во временную папку %1: %2")
                                 .arg(QDir::toNativeSeparators(dir), systemError(e));
                return false;
            }
            done += n;
        }
        return true;
    }

    PreparedPage read(size_t index) const
    {
        const Entry& e = entries[index];
        PreparedPage page;
        page.paperWidth = e.paperWidth;
        page.paperHeight = e.paperHeight;
        page.orientation = e.orientation;
        // The shared table is set before unpacking, because unpack checks style indices against
        // it.
        page.setShared(shared);
        bool ok = false;
        // Pages in memory always come first, because once toFile is set every later page goes to
        // the file.
        if (index < inMemory.size()) {
            ok = page.unpack(inMemory[index].constData(), size_t(inMemory[index].size()));
        } else {
            QByteArray data(qsizetype(e.size), Qt::Uninitialized);
            qsizetype done = 0;
            while (done < data.size()) {
                const ssize_t n = ::pread(fd, data.data() + done, size_t(data.size() - done), off_t(e.offset + std::uint64_t(done)));
                if (n < 0 && errno == EINTR)
                    continue;
                // End of file or an error stops the read; a short read then makes ok false.
                if (n <= 0)
                    break;
                done += n;
            }
            ok = done == data.size() && page.unpack(data.constData(), size_t(data.size()));
        }
        // a failed unpack leaves the page blank on its paper
        if (!ok)
            qWarning("report: page %d could not be read back", int(index) + 1);
        return page;
    }
};

PreparedPages::PreparedPages() : s_(std::make_shared<Store>()) {}

// The open page counts as the last page.
size_t PreparedPages::size() const { return s_->entries.size() + (s_->openPage ? 1 : 0); }

PreparedPage PreparedPages::operator[](size_t index) const
{
    Store& s = *s_;
    // The open page is returned as a copy that shares its body until either one changes.
    if (index == s.entries.size() && s.openPage)
        return *s.openPage;
    auto& kept = s.unpacked;
    for (size_t k = 0; k < kept.size(); ++k)
        if (kept[k].first == index) {
            // A hit moves to the front and the entries before it shift back by one, keeping most
            // recent first.
            std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(k), kept.begin() + std::ptrdiff_t(k) + 1);
            return kept.front().second;
        }
    PreparedPage page = s.read(index);
    // Evicts the least recently read page to stay within kUnpackedKept.
    if (kept.size() >= kUnpackedKept)
        kept.pop_back();
    kept.insert(kept.begin(), {index, page});
    return page;
}

PreparedPage PreparedPages::at(size_t index) const
{
    if (index >= size())
        throw std::out_of_range("PreparedPages::at");
    return (*this)[index];
}

// Reads the paper from the entry alone, swapping the sides for landscape, without unpacking the
// page.
double PreparedPages::width(size_t index) const
{
    if (index == s_->entries.size() && s_->openPage)
        return s_->openPage->width();
    const Store::Entry& e = s_->entries[index];
    return e.orientation == Orientation::Portrait ? e.paperWidth : e.paperHeight;
}

double PreparedPages::height(size_t index) const
{
    if (index == s_->entries.size() && s_->openPage)
        return s_->openPage->height();
    const Store::Entry& e = s_->entries[index];
    return e.orientation == Orientation::Portrait ? e.paperHeight : e.paperWidth;
}

PreparedPage& PreparedPages::append(PreparedPage page)
{
    // The previous page must have been closed.
    Q_ASSERT(!s_->openPage);
    // The store takes the page's shared table, which is used when pages are read back.
    s_->shared = page.shared();
    s_->openPage = std::move(page);
    return *s_->openPage;
}

// Requires an open page.
PreparedPage& PreparedPages::open() { return *s_->openPage; }

bool PreparedPages::close(QString* error)
{
    Store& s = *s_;
    if (!s.openPage)
        return true;
    const PreparedPage& page = *s.openPage;
    const QByteArray data = page.pack();
    Store::Entry e;
    e.paperWidth = page.paperWidth;
    e.paperHeight = page.paperHeight;
    e.orientation = page.orientation;
    e.size = std::uint32_t(data.size());
    // Once a page would push the memory past the budget, that page and every later one go to the
    // file, even pages that would still fit. With the default 32 MiB, the first page that would
    // exceed it switches.
    if (!s.toFile && s.memoryBytes + size_t(data.size()) > s.budget)
        s.toFile = true;
    if (s.toFile) {
        if (!s.write(data, error)) {
            // On failure the page is dropped without an entry, so size() shrinks by one.
            s.openPage.reset();
            return false;
        }
        // The offset is the file length before this page, which is where write put it.
        e.offset = s.fileBytes;
        s.fileBytes += std::uint64_t(data.size());
    } else {
        s.inMemory.push_back(data);
        s.memoryBytes += size_t(data.size());
    }
    s.entries.push_back(e);
    s.openPage.reset();
    return true;
}

// Applies only to pages closed afterwards.
void PreparedPages::setMemoryBudget(size_t bytes) { s_->budget = bytes; }

size_t PreparedPages::bytesInMemory() const { return s_->memoryBytes; }

size_t PreparedPages::bytesInFile() const { return size_t(s_->fileBytes); }

// Empty until the first write opens the file.
QString PreparedPages::fileFolder() const { return s_->fd >= 0 ? s_->dir : QString(); }

PreparedPage& PreparedReport::addPage(double paperWidth, double paperHeight, Orientation orientation)
{
    PreparedPage p;
    p.paperWidth = paperWidth;
    p.paperHeight = paperHeight;
    p.orientation = orientation;
    // The page uses the report's shared table, so its style indices refer to it.
    p.setShared(shared);
    return pages.append(std::move(p));
}

} // namespace reportengine
