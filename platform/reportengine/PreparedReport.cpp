#include "platform/reportengine/PreparedReport.h"

#include <cmath>

namespace reportengine {
namespace {

std::int32_t micro(double mm) { return std::int32_t(std::lround(mm * 1000.0)); }
double mm(std::int32_t micro) { return micro / 1000.0; }

} // namespace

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

PreparedItem PreparedPage::item(int index) const
{
    PreparedItem it;
    static_cast<ItemStyle&>(it) = style(index);
    it.rect = rect(index);
    it.text = text(index);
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
    add(int(shared_->styles.size()) - 1, item.rect, item.text);
}

void PreparedPage::add(int style, const QRectF& r, const QString& text, const std::vector<LateValue>& late)
{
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
