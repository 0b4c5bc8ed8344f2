#include "arm/WeighingForms.h"

#include "arm/DMU.h"
#include "common/SharedRecords.h"
#include "platform/text/Formats.h"
#include "platform/ui/AppTitle.h"
#include "platform/ui/MessageBox.h"

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QLabel>
#include <QVariant>

namespace {
const char* kTag = "Tag";
}

QLabel* HeaderBar(const char* name, const QString& text, Qt::Alignment align, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(align | Qt::AlignVCenter);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(128, 128, 128));
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setMinimumHeight(22);
    l->setMargin(2);
    return l;
}

QLabel* ValueLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    return l;
}

QLabel* CaptionLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QFrame* Bevel(QWidget* parent)
{
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

int Tag(const QObject* control)
{
    const QVariant v = control->property(kTag);
    return v.isValid() ? v.toInt() : -1;
}

void SetTag(QObject* control, int tag)
{
    control->setProperty(kTag, tag);
}

QString MassaText(double massa)
{
    return DM ? DM->MassaToStr(massa) : FormatFloat(MassaPattern(ProgramInfo.Config), massa);
}

double MassaValue(const QString& text, double def)
{
    return StrToFloatDef(text, def);
}

void ShowDefaultError(const QString& text, QWidget* parent)
{
    ui::showMessage(text, ui::applicationTitle(), ui::Icon::Error, ui::Ok, ui::NoButton, parent);
}

// ------------------------------------------------------------ confirmations

TConfirmForm::TConfirmForm(const char* name, const QString& caption, int clientWidth, QWidget* owner) : QDialog(owner)
{
    setObjectName(QLatin1String(name));
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(clientWidth);
    body_ = new QVBoxLayout(this);
    body_->setSpacing(6);
    btSave = new QPushButton(QStringLiteral("Запись"), this);
    btSave->setObjectName(QStringLiteral("btSave"));
    btSave->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    connect(btSave, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QGridLayout* TConfirmForm::AddPanel(const char* name, const char* header, const QString& headerText,
                                    QLabel** headerLabel)
{
    auto* panel = new QFrame(this);
    panel->setObjectName(QLatin1String(name));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(panel);
    v->setContentsMargins(1, 1, 1, 6);
    QLabel* top = HeaderBar(header, headerText, Qt::AlignRight, panel);
    if (headerLabel)
        *headerLabel = top;
    v->addWidget(top);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 4, 12, 0);
    grid->setHorizontalSpacing(12);
    grid->setColumnMinimumWidth(0, 200);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid);
    body_->addWidget(panel);
    return grid;
}

QLabel* TConfirmForm::AddPair(QGridLayout* panel, const char* captionName, const QString& caption,
                              const char* valueName, QLabel** captionLabel)
{
    const int row = panel->rowCount();
    QLabel* c = CaptionLabel(captionName, caption, this);
    c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QLabel* v = ValueLabel(valueName, QString(), this);
    v->setWordWrap(true);
    panel->addWidget(c, row, 0);
    panel->addWidget(v, row, 1);
    if (captionLabel)
        *captionLabel = c;
    return v;
}

void TConfirmForm::Finish()
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btSave->setMinimumWidth(100);
    btCancel->setMinimumWidth(100);
    buttons->addWidget(btSave);
    buttons->addWidget(btCancel);
    body_->addStretch();
    body_->addLayout(buttons);
}

void TConfirmForm::showEvent(QShowEvent* e)
{
    if (TimeLabel)
        TimeLabel->setText(FormatDateTime(QStringLiteral("dd.mm.yyyy HH:NN"), QDateTime::currentDateTime()));
    QDialog::showEvent(e);
}
