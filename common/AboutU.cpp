/*
 * Builds the About dialog from widgets in code: a tab with the caption, logo, description, version
 * and rights plus a list of version entries, and a tab with the fixed list of supported weighing
 * modules. The version block is read once in the constructor. Its items are kept in
 * VersionStrings, whose order matches the list rows. Choosing a row shows that item's value in the
 * memo beside the list. Close accepts the dialog.
 */
#include "common/AboutU.h"

#include "common/IntroU.h"
#include "common/VersionInfo.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("Программа учета взвешиваний"));
    // A tool window with only a title and a close button.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setMinimumSize(564, 567);
    resize(564, 567);

    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    // page "О программе"
    auto* page = new QWidget;
    auto* pl = new QVBoxLayout(page);
    Label_CaptionProgram = new QLabel(page);
    Label_CaptionProgram->setObjectName(QStringLiteral("Label_CaptionProgram"));
    Label_CaptionProgram->setAlignment(Qt::AlignCenter);
    Label_CaptionProgram->setWordWrap(true);
    Label_CaptionProgram->setMinimumHeight(56);
    Label_CaptionProgram->setStyleSheet(
        QStringLiteral("QLabel { background: #1F5FA8; color: white; font-size: 15pt; font-weight: bold; padding: 8px; }"));
    pl->addWidget(Label_CaptionProgram);

    auto* info = new QHBoxLayout;
    Image_Logo = new QLabel(page);
    Image_Logo->setObjectName(QStringLiteral("Image_Logo"));
    Image_Logo->setFixedSize(72, 72);
    Image_Logo->setAlignment(Qt::AlignCenter);
    info->addWidget(Image_Logo, 0, Qt::AlignTop);
    auto* grid = new QGridLayout;
    // Makes a value label that wraps and can be selected with the mouse for copying, named after
    // its field.
    const auto value = [page](const char* name) {
        auto* l = new QLabel(page);
        l->setObjectName(QLatin1String(name));
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    Label_Description_02 = value("Label_Description_02");
    Label_Version_02 = value("Label_Version_02");
    Label_Rights_02 = value("Label_Rights_02");
    grid->addWidget(new QLabel(QStringLiteral("Описание :"), page), 0, 0, Qt::AlignTop);
    grid->addWidget(Label_Description_02, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Версия :"), page), 1, 0, Qt::AlignTop);
    grid->addWidget(Label_Version_02, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Права :"), page), 2, 0, Qt::AlignTop);
    grid->addWidget(Label_Rights_02, 2, 1);
    grid->setColumnStretch(1, 1);
    info->addLayout(grid, 1);
    pl->addLayout(info);

    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    pl->addWidget(line);

    auto* lists = new QHBoxLayout;
    LB_Version = new QListWidget(page);
    LB_Version->setObjectName(QStringLiteral("LB_Version"));
    LB_Version->setMaximumWidth(180);
    Memo_Version = new QPlainTextEdit(page);
    Memo_Version->setObjectName(QStringLiteral("Memo_Version"));
    Memo_Version->setReadOnly(true);
    lists->addWidget(LB_Version);
    lists->addWidget(Memo_Version, 1);
    pl->addLayout(lists, 1);
    PageControl->addTab(page, QStringLiteral("О программе"));

    // page "Поддерживаемые блоки"
    Memo_Modules = new QPlainTextEdit;
    Memo_Modules->setObjectName(QStringLiteral("Memo_Modules"));
    Memo_Modules->setReadOnly(true);
    // The modules page is fixed text joined by newlines. The empty QString becomes a blank line
    // under the heading.
    Memo_Modules->setPlainText(QStringList{
        QStringLiteral("Поддерживаемые весовые модули :"),
        QString(),
        QStringLiteral("Модуль весов БУ-7150-М (1, 2, 3)"),
        QStringLiteral("Модуль весов WE2110"),
        QStringLiteral("Модуль весов CAS CI-XXXX"),
        QStringLiteral("Модуль весов Микросим 0601-Б"),
        QStringLiteral("Модуль весов Драло-Измеритель БУ 7150"),
        QStringLiteral("Модуль весов Flintec FT-XX"),
        QStringLiteral("Модуль весов RiceLake 520-XX"),
        QStringLiteral("Модуль весов A12E"),
        QStringLiteral("Модуль весов Ритенвес P4 AC"),
    }.join(u'\n'));
    PageControl->addTab(Memo_Modules, QStringLiteral("Поддерживаемые блоки"));

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btClose->setObjectName(QStringLiteral("btClose"));
    btClose->setDefault(true);
    bottom->addWidget(btClose);
    layout->addLayout(bottom);
    connect(btClose, &QPushButton::clicked, this, &QDialog::accept);

    // The logo stays empty unless the application has a window icon.
    const QIcon icon = QApplication::windowIcon();
    if (!icon.isNull())
        Image_Logo->setPixmap(icon.pixmap(64, 64));
    const VersionDisplay v = readVersionBlock(programVersionBlock(), DescriptionSuffix());
    Label_Description_02->setText(v.description);
    Label_CaptionProgram->setText(v.description);
    Label_Version_02->setText(v.version);
    Label_Rights_02->setText(v.rights);
    VersionStrings = v.items;
    // Each list row shows the text before an item's first '='. Row i corresponds to
    // VersionStrings[i], which the memo handler relies on.
    for (const QString& item : VersionStrings)
        LB_Version->addItem(item.section(u'=', 0, 0));
    // section(u'=', 1) keeps everything after the first '=', so an item "A=b=c" shows "b=c". A row
    // outside the items, such as −1 when nothing is selected, clears the memo.
    connect(LB_Version, &QListWidget::currentRowChanged, this, [this](int row) {
        Memo_Version->setPlainText(row >= 0 && row < VersionStrings.size()
                                       ? VersionStrings[row].section(u'=', 1)
                                       : QString());
    });
    // The handler is connected first, so selecting row 0 here fills the memo as soon as the dialog
    // opens.
    if (!VersionStrings.isEmpty())
        LB_Version->setCurrentRow(0);
}
