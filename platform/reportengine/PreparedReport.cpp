#include "platform/reportengine/PreparedReport.h"

#include "platform/reportengine/DisplayFormat.h"

#include <algorithm>
#include <cmath>

namespace reportengine {
namespace {

std::int32_t micro(double mm) { return std::int32_t(std::lround(mm * 1000.0)); }
double mm(std::int32_t micro) { return micro / 1000.0; }

const QDate kSerialZero(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

double serial(const QDate& d, const QTime& t)
{
    return double(kSerialZero.daysTo(d)) + (t.isValid() ? t.msecsSinceStartOfDay() / kMsPerDay : 0.0);
}

} // namespace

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
        if (isNumeric(v) && std::isfinite(v.toDouble()))
            c = {Kind::Number, v.toDouble()};
        return c;
    }
}

QDateTime CellValue::dateTime() const
{
    const double days = std::floor(number);
    const qint64 ms = std::llround((number - days) * kMsPerDay);
    // in UTC, so that no clock change of the local zone moves the fields
    return QDateTime(kSerialZero.addDays(qint64(days)), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

QRectF PreparedPage::rect(int index) const
{
    const Item& i = items_[index];
    return QRectF(QPointF(mm(i.left), mm(i.top)), QPointF(mm(i.right), mm(i.bottom)));
}

QString PreparedPage::text(int index) const
{
    const Item& i = items_[index];
    QString t = chars_.mid(i.text, i.length);
    if (i.late < 0)
        return t;
    // inserted from the end, so earlier positions stay valid
    size_t end = size_t(i.late);
    while (end < late_.size() && late_[end].item == std::uint32_t(index))
        ++end;
    for (size_t k = end; k-- > size_t(i.late);) {
        const Late& l = late_[k];
        if (l.value < shared_->late.size())
            t.insert(int(l.position), shared_->late[l.value]);
    }
    return t;
}

CellValue PreparedPage::value(int index) const
{
    const auto it = std::lower_bound(values_.begin(), values_.end(), std::uint32_t(index),
                                     [](const auto& v, std::uint32_t i) { return v.first < i; });
    if (it == values_.end() || it->first != std::uint32_t(index))
        return {};
    const CellValue& v = it->second;
    if (v.late < 0)
        return v;
    return size_t(v.late) < shared_->lateValues.size() ? shared_->lateValues[size_t(v.late)] : CellValue();
}

PreparedItem PreparedPage::item(int index) const
{
    PreparedItem it;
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
    out.reserve(items_.size());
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

void PreparedPage::add(const PreparedItem& item)
{
    shared_->styles.push_back(item);
    add(int(shared_->styles.size()) - 1, item.rect, item.text, {}, item.value);
}

void PreparedPage::add(int style, const QRectF& r, const QString& text, const std::vector<LateValue>& late,
                       const CellValue& value)
{
    if (!value.isNone())
        values_.emplace_back(std::uint32_t(items_.size()), value);
    Item i;
    i.left = micro(r.left());
    i.top = micro(r.top());
    i.right = micro(r.right());
    i.bottom = micro(r.bottom());
    i.style = std::uint32_t(style);
    i.text = std::uint32_t(chars_.size());
    i.length = std::uint32_t(text.size());
    i.late = late.empty() ? -1 : std::int32_t(late_.size());
    for (const LateValue& l : late)
        late_.push_back({std::uint32_t(items_.size()), std::uint32_t(l.position), std::uint32_t(l.value)});
    chars_ += text;
    items_.push_back(i);
}

void PreparedPage::squeeze()
{
    items_.shrink_to_fit();
    late_.shrink_to_fit();
    values_.shrink_to_fit();
    chars_.squeeze();
}

PreparedPage& PreparedReport::addPage(double paperWidth, double paperHeight, Orientation orientation)
{
    PreparedPage& p = pages.emplace_back();
    p.paperWidth = paperWidth;
    p.paperHeight = paperHeight;
    p.orientation = orientation;
    p.setShared(shared);
    return p;
}

} // namespace reportengine
