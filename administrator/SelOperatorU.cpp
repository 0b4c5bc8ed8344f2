/*
 * Implements a modal dialog that lists every row of the OPERATOR table by login, with the full
 * name in brackets, and lets the user pick one. The constructor opens the query at once. showEvent
 * then moves the cursor to the operator whose ID was passed in. OK or a double click copies the
 * current row's ID and display text into OperatorID and OperatorName and then accepts, so callers
 * read those fields after an accepted run.
 */
#include "administrator/SelOperatorU.h"

#include "administrator/AdminForms.h"
#include "administrator/DMU.h"
#include "common/DBGrid.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmSelOperator::TfrmSelOperator(int operatorId, QWidget* owner) : QDialog(owner), OperatorID(operatorId)
{
    setObjectName(QStringLiteral("frmSelOperator"));
    setWindowTitle(QStringLiteral("Выбор оператора"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(420, 380);
    auto* l = new QVBoxLayout(this);
    l->addWidget(InfoBanner(QStringLiteral("Выбор оператора по умолчанию"), this));
    DBGrid = Named(new TDBGrid(this), "DBGrid");
    l->addWidget(DBGrid, 1);
    AddDialogButtons(this, l, &btOk, &btCancel, "btOk", "btCancel");

    qSelOperator = new TDataset(QStringLiteral("qSelOperator"), this);
    qSelOperator->setDatabase(DM->QZWDataBase);
    qSelOperator->setSql(
        QStringLiteral("SELECT ID, LOGIN || ' (' || FIO || ')' AS OPER FROM OPERATOR ORDER BY LOGIN"));
    qSelOperator->open();
    DBGrid->setDataset(qSelOperator, {{QStringLiteral("OPER"), QStringLiteral("Существующие пользователи комплекса"), 380}});

    connect(btOk, &QPushButton::clicked, this, [this] { btOkClick(); });
    connect(DBGrid, &QAbstractItemView::doubleClicked, this, [this] { btOkClick(); });
}

TfrmSelOperator::~TfrmSelOperator()
{
    qSelOperator->close();
}

void TfrmSelOperator::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // This runs on every show, after the base handler. An ID not found in the list falls back to
    // the first row.
    if (!qSelOperator->locate(QStringLiteral("ID"), OperatorID))
        qSelOperator->first();
}

void TfrmSelOperator::btOkClick()
{
    // With an empty list, OperatorID keeps the value passed in and the dialog stays open.
    if (qSelOperator->isEmpty()) {
        DialogError(this, QStringLiteral("Нет пользователей для назначения их операторами по умолчанию."));
        return;
    }
    OperatorID = qSelOperator->fieldValue(QStringLiteral("ID")).toInt();
    OperatorName = qSelOperator->fieldValue(QStringLiteral("OPER")).toString();
    accept();
}
