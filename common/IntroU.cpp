/*
 * A splash window and the functions that drive it. ShowIntro creates the single TIntroForm on
 * first use, kept in the IntroForm global, and updates its step text with an immediate repaint.
 * CloseIntro closes it; because the form deletes itself on close, its destructor clears the global
 * as well. The description, version and rights lines come from the program's version block
 * together with a suffix kept in a function-local static.
 */
#include "common/IntroU.h"

#include "common/VersionInfo.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

TIntroForm* IntroForm = nullptr;

namespace {
// A function-local static is created on first use, so the suffix can be set before or after other
// statics are initialised.
QString& suffix()
{
    static QString s;
    return s;
}
} // namespace

void SetDescriptionSuffix(const QString& s) { suffix() = s; }
QString DescriptionSuffix() { return suffix(); }

TIntroForm::TIntroForm()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("IntroForm"));
    // With WA_DeleteOnClose, close() destroys the form, so no pointer to it may be used after it
    // closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(470, 340);
    setCursor(Qt::WaitCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 18);

    Image_Logo = new QLabel(this);
    Image_Logo->setObjectName(QStringLiteral("Image_Logo"));
    Image_Logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(Image_Logo);

    auto* grid = new QGridLayout;
    const auto value = [this](const char* name) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        return l;
    };
    Label_Description_02 = value("Label_Description_02");
    Label_Description_02->setAlignment(Qt::AlignCenter);
    QFont big = Label_Description_02->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    Label_Description_02->setFont(big);
    Label_Version_02 = value("Label_Version_02");
    Label_Version_02->setAlignment(Qt::AlignCenter);
    Label_Rights_02 = value("Label_Rights_02");
    Label_Rights_02->setAlignment(Qt::AlignCenter);
    grid->addWidget(Label_Description_02, 0, 0);
    grid->addWidget(Label_Version_02, 1, 0);
    grid->addWidget(Label_Rights_02, 2, 0);
    layout->addLayout(grid);
    layout->addStretch();

    InfoLabel = new QLabel(QStringLiteral("Загрузка программы..."), this);
    InfoLabel->setObjectName(QStringLiteral("InfoLabel"));
    InfoLabel->setAlignment(Qt::AlignCenter);
    QFont f = InfoLabel->font();
    f.setBold(true);
    InfoLabel->setFont(f);
    layout->addWidget(InfoLabel);

    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        Image_Logo->setPixmap(icon.pixmap(64, 64));
    const VersionDisplay v = readVersionBlock(programVersionBlock(), suffix());
    Label_Description_02->setText(v.description);
    Label_Version_02->setText(v.version);
    Label_Rights_02->setText(v.rights);

    // Centres the fixed 470 by 340 rectangle on the primary screen's work area; with no primary
    // screen the window stays where it was created.
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

TIntroForm::~TIntroForm()
{
    // Clears the global only while it still points at this form. CloseIntro has already cleared
    // it; this covers a form closed another way.
    if (IntroForm == this)
        IntroForm = nullptr;
}

void TIntroForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, QColor(0xE8, 0xF0, 0xFA));
    g.setColorAt(1, QColor(0xA9, 0xC3, 0xE2));
    p.fillRect(rect(), g);
    p.setPen(QPen(QColor(0x1F, 0x5F, 0xA8), 2));
    // The border rectangle is pulled in by one pixel so the 2-pixel pen is not cut off at the
    // window's edge.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

void ShowIntro(const QString& text)
{
    if (!IntroForm) {
        IntroForm = new TIntroForm;
        IntroForm->show();
    }
    IntroForm->InfoLabel->setText(text);
    // repaint() paints at once and processEvents lets the window appear and update, so the text
    // shows even while the caller keeps the event loop busy with start-up work.
    IntroForm->repaint();
    QCoreApplication::processEvents();
}

void CloseIntro()
{
    if (!IntroForm)
        return;
    TIntroForm* f = IntroForm;
    // The global is cleared before close(), so code that runs during closing sees no splash, and a
    // ShowIntro called then opens a new one.
    IntroForm = nullptr;
    f->close(); // deletes itself
}
