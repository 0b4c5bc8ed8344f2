/*
 * Shared builders for the admin frames and dialogs: toolbar icons drawn in code on 22×22 pixmaps,
 * a grey caption bar and blue required-field labels styled through palettes, and a four-action
 * toolbar. It also builds the OK/cancel row of a dialog and the error box. SaveAndReread wraps a
 * dialog's save so that the list is reread and repositioned afterwards. Every widget is created
 * with a parent and handed back for the caller to place.
 */
#include "administrator/AdminForms.h"

#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "platform/ui/MessageBox.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QDialog>
#include <QToolBar>

// Any index other than 0, 1 or 2 falls to the refresh picture.
QIcon AdminIcon(int index)
{
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 0: // add: a green plus
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2E, 0x8B, 0x2E));
        p.drawRoundedRect(QRectF(9, 3, 4, 16), 1, 1);
        p.drawRoundedRect(QRectF(3, 9, 16, 4), 1, 1);
        break;
    case 1: // edit: a pencil over a sheet
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3.5, 2.5, 12, 16));
        p.setPen(QPen(QColor(0xD0, 0x8A, 0x1E), 3.5, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(8, 17), QPointF(18, 6));
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
        p.drawLine(QPointF(7, 18.5), QPointF(8.5, 16.5));
        break;
    case 2: // delete: a red cross
        p.setPen(QPen(QColor(0xC8, 0x2A, 0x2A), 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(17, 17));
        p.drawLine(QPointF(17, 5), QPointF(5, 17));
        break;
    default: { // refresh: a blue circular arrow
        p.setPen(QPen(QColor(0x1F, 0x5F, 0xA8), 2.5, Qt::SolidLine, Qt::RoundCap));
        // Angles are in sixteenths of a degree: the arc starts at 30° and runs 290°
        // counter-clockwise to 320°, leaving a gap on the right where the arrowhead sits.
        p.drawArc(QRectF(4, 4, 14, 14), 30 * 16, 290 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x1F, 0x5F, 0xA8));
        const QPointF tip[3] = {QPointF(13, 2), QPointF(19, 6), QPointF(13, 9.5)};
        p.drawPolygon(tip, 3);
        break;
    }
    }
    return QIcon(pm);
}

QFrame* GreyBanner(const QString& text, QWidget* parent)
{
    auto* bar = new QFrame(parent);
    // Without auto-fill the Window colour would not be painted behind the bar.
    bar->setAutoFillBackground(true);
    QPalette pal = bar->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(pal);
    bar->setMinimumHeight(24);
    auto* l = new QHBoxLayout(bar);
    l->setContentsMargins(6, 2, 6, 2);
    auto* caption = new QLabel(text, bar);
    QFont f = caption->font();
    f.setBold(true);
    caption->setFont(f);
    // The label gets the same palette, so its text is drawn white on the bar.
    caption->setPalette(pal);
    l->addWidget(caption, 1);
    return bar;
}

// names and hints are indexed like AdminIcon (0 add, 1 edit, 2 delete, 3 refresh), and the
// separator goes in front of index 3. Each hint serves as both the action's text and its tooltip.
TFrameTools MakeFrameTools(QWidget* parent, const char* const names[4], const QString hints[4])
{
    TFrameTools t{};
    t.bar = new QToolBar(parent);
    t.bar->setIconSize(QSize(22, 22));
    QAction** targets[4] = {&t.add, &t.edit, &t.del, &t.refresh};
    for (int i = 0; i < 4; ++i) {
        if (i == 3)
            t.bar->addSeparator();
        QAction* a = t.bar->addAction(AdminIcon(i), hints[i]);
        a->setObjectName(QLatin1String(names[i]));
        a->setToolTip(hints[i]);
        *targets[i] = a;
    }
    return t;
}

void DialogError(QWidget* dialog, const QString& text, const QString& caption)
{
    // An empty caption falls back to the dialog's own title.
    ui::showMessage(text, caption.isEmpty() ? dialog->windowTitle() : caption, ui::Icon::Error, ui::Ok, ui::NoButton,
                    dialog);
}

// Only cancel is wired here, to reject; the caller connects OK to its handler, which calls accept
// itself. Being the default button, OK also answers Enter.
void AddDialogButtons(QDialog* dialog, QBoxLayout* layout, QPushButton** ok, QPushButton** cancel, const char* okName,
                      const char* cancelName, const QString& cancelText)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    *ok = new QPushButton(QStringLiteral("ОК"), dialog);
    (*ok)->setObjectName(QLatin1String(okName));
    (*ok)->setDefault(true);
    *cancel = new QPushButton(cancelText, dialog);
    (*cancel)->setObjectName(QLatin1String(cancelName));
    row->addWidget(*ok);
    row->addWidget(*cancel);
    layout->addLayout(row);
    QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// Only EDatabaseError from save counts as a failed save; other exceptions pass through to the
// caller.
bool SaveAndReread(QWidget* dialog, TDataset& list, QWidget* field, const QString& refusal,
                   const std::function<int()>& save)
{
    int id = 0;
    bool saved = true;
    try {
        id = save();
    } catch (const EDatabaseError&) {
        saved = false;
    }
    // The list is reread even after a failed save. Errors while rereading or locating are
    // swallowed, so the result depends on the save alone, and an ID of 0 skips locating.
    try {
        list.refresh();
        if (saved && id != 0)
            list.locate(QStringLiteral("ID"), id);
    } catch (const EDatabaseError&) {
    }
    if (saved)
        return true;
    DialogError(dialog, refusal);
    field->setFocus();
    return false;
}

QLabel* RequiredLabel(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(p);
    return l;
}

// With retainSizeWhenHidden the layout keeps the panel's space, so hiding it does not shift or
// shrink the dialog.
void KeepPlaceWhenHidden(QWidget* panel)
{
    QSizePolicy p = panel->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    panel->setSizePolicy(p);
}
