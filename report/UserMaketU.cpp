/*
 * Runs the user report tab. The constructor registers the instance in the global frUserMaket,
 * lists the ".fru" templates from the templates folder and wires the start and edit buttons.
 * Starting loads the selected template onto the program's database connection and passes it to
 * ShowReport. Editing loads it and opens the report designer, which is enabled only for users with
 * the ADM grant. Any failure ends in an error box titled with the tab's caption.
 */
#include "report/UserMaketU.h"

#include "common/SettingsText.h"
#include "platform/ui/MessageBox.h"
#include "report/DMU.h"
#include "report/FrameHelpers.h"
#include "report/MaketsU.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfrUserMaket* frUserMaket = nullptr;

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }
} // namespace

TfrUserMaket::TfrUserMaket(QWidget* owner) : QWidget(owner)
{
    // The destructor clears this global only while it still points at this instance, so destroying
    // an older tab leaves a newer registration in place.
    frUserMaket = this;
    setObjectName(QStringLiteral("frUserMaket"));
    caption_ = TabCaptionOf(owner);
    ShowReport = [](reportengine::Report& r, QWidget* parent) { return r.showPreview(parent); };
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(4, 4, 4, 4);
    l->addWidget(HeaderPanel(u("Выберите пользовательский отчёт"), this));
    AddMaketPanel(l, this, &lbxMakets, &sbStartReport, &sbtnEditMaket);
    connect(sbStartReport, &QPushButton::clicked, this, [this] { sbStartReportClick(); });
    connect(sbtnEditMaket, &QPushButton::clicked, this, [this] { sbtnEditMaketClick(); });
    connect(lbxMakets, &QListWidget::itemDoubleClicked, this, [this] { sbStartReportClick(); });
    sbtnEditMaket->setEnabled(IsRightYes(UserInfo.Grants, QStringLiteral("ADM")));
    LoadMakets();
}

TfrUserMaket::~TfrUserMaket()
{
    if (frUserMaket == this)
        frUserMaket = nullptr;
}

void TfrUserMaket::LoadMakets()
{
    FillMaketList(lbxMakets, MaketsPath(), QStringLiteral(".fru"));
}

void TfrUserMaket::Error(const QString& text)
{
    ui::showMessage(text, caption_, ui::Icon::Error, ui::Ok, ui::NoButton, this);
}

void TfrUserMaket::sbStartReportClick()
{
    const QString file = SelectedMaketFile(lbxMakets);
    // With no data module the report gets a default-constructed QSqlDatabase, which is invalid.
    frReport.setDatabase(DM ? DM->QZWDataBase : QSqlDatabase());
    if (file.isEmpty() || !frReport.loadFromFile(file) || !ShowReport(frReport, this)) {
        // The report is cleared only when a chosen file failed to load; a loaded report whose
        // preview failed is kept as it is.
        if (!file.isEmpty() && !frReport.isLoaded())
            frReport.clear();
        Error(u("Ошибка при выполнение запроса."));
    }
}

void TfrUserMaket::sbtnEditMaketClick()
{
    const QString file = SelectedMaketFile(lbxMakets);
    if (file.isEmpty())
        return Error(u("Выберите макет для редактирования."));
    frReport.setDatabase(DM ? DM->QZWDataBase : QSqlDatabase());
    if (!frReport.loadFromFile(file) || !frReport.design(this))
        Error(reportengine::kFailureMessage);
}
