#include "report/WaitU.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

TWaitForm* WaitForm = nullptr;

TWaitForm::TWaitForm() : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("WaitForm"));
    setWindowTitle(QStringLiteral("Ожидайте..."));
    setCursor(Qt::WaitCursor);
    setFixedSize(327, 66);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(8, 6, 8, 6);
    auto* row = new QHBoxLayout;
    // a busy bar stands in for the search animation
    Animate = new QProgressBar(this);
    Animate->setObjectName(QStringLiteral("Animate"));
    Animate->setRange(0, 0);
    Animate->setFixedSize(16, 16);
    Animate->setTextVisible(false);
    row->addWidget(Animate);
    Label_WaitInfo = new QLabel(QStringLiteral("Выполняется запрос к базе данных."), this);
    Label_WaitInfo->setObjectName(QStringLiteral("Label_WaitInfo"));
    row->addWidget(Label_WaitInfo, 1);
    l->addLayout(row);
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    l->addWidget(bevel);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [] { QCoreApplication::processEvents(); });
    Timer->start();
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TWaitForm::~TWaitForm()
{
    if (WaitForm == this)
        WaitForm = nullptr;
}

void TWaitForm::closeEvent(QCloseEvent* e)
{
    // only HideWait ends it; the window has no close box
    e->ignore();
}

void ShowWait(const QString& Text)
{
    if (WaitForm)
        return;
    WaitForm = new TWaitForm;
    if (!Text.isEmpty())
        WaitForm->Label_WaitInfo->setText(Text);
    WaitForm->show();
    QCoreApplication::processEvents();
}

void HideWait()
{
    if (!WaitForm)
        return;
    TWaitForm* f = WaitForm;
    WaitForm = nullptr;
    f->hide();
    delete f;
}
