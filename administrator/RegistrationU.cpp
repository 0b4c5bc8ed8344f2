/*
 * Builds and drives the header that the workstation and report-generator registration dialogs
 * share, and writes their PROGRAM rows. TRegistrationHead adds three rows to the caller's form
 * layout and keeps the chosen default operator in OperatorID, with 0 meaning none. Fill loads a
 * list row into the fields, and Check validates them before a save. SaveProgramRow inserts or
 * updates the row, and SaveRegistration wraps a caller's save in SaveAndReread with the
 * duplicate-name message.
 */
#include "administrator/RegistrationU.h"

#include "administrator/AdminForms.h"
#include "administrator/DMU.h"
#include "administrator/SelOperatorU.h"
#include "common/DBConnection.h"
#include "common/Dataset.h"
#include "common/FormHelpers.h"
#include "platform/ui/MessageBox.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSqlQuery>
#include <QToolButton>

TRegistrationHead::TRegistrationHead(QDialog* dialog, QFormLayout* form, const QString& nameHint,
                                     const QString& descriptionCaption)
    : QObject(dialog), dialog_(dialog)
{
    auto* nameRow = new QHBoxLayout;
    // no length limit on typing: a longer name is refused at OK rather than cut
    edCompName = Named(new QLineEdit(dialog), "edCompName");
    // Typing is upper-cased, and ComputerName also trims and upper-cases, so the stored name
    // matches the one that was checked.
    MakeUpperCaseEdit(edCompName);
    edCompName->setToolTip(nameHint);
    btCompName = Named(new QToolButton(dialog), "btCompName");
    btCompName->setText(QStringLiteral("..."));
    btCompName->setToolTip(QStringLiteral("Вставить имя текущего компьютера"));
    nameRow->addWidget(edCompName, 1);
    nameRow->addWidget(btCompName);
    form->addRow(QStringLiteral("Имя компьютера :"), nameRow);
    edDescription = Named(new QLineEdit(dialog), "edDescription");
    // The description is capped at 64 characters while typing; the name has no such cap.
    edDescription->setMaxLength(64);
    form->addRow(descriptionCaption, edDescription);
    auto* operRow = new QHBoxLayout;
    edOper = Named(new QLineEdit(dialog), "edOper");
    // Read-only: the operator is set only through the picker or cleared by the reset button, which
    // keeps OperatorID and the shown text in step.
    edOper->setReadOnly(true);
    edOper->setToolTip(QStringLiteral("Позволяет запускать программу без ввода имени и пароля"));
    btOper = Named(new QToolButton(dialog), "btOper");
    btOper->setText(QStringLiteral("..."));
    btResetOperator = Named(new QToolButton(dialog), "btResetOperator");
    btResetOperator->setIcon(AdminIcon(2));
    btResetOperator->setToolTip(QStringLiteral("Отменить оператора по умолчанию"));
    operRow->addWidget(edOper, 1);
    operRow->addWidget(btOper);
    operRow->addWidget(btResetOperator);
    form->addRow(QStringLiteral("Оператор по умолчанию :"), operRow);

    connect(btOper, &QToolButton::clicked, this, [this] { edOperButtonClick(); });
    connect(btResetOperator, &QToolButton::clicked, this, [this] { btResetOperatorClick(); });
    connect(btCompName, &QToolButton::clicked, this, [this] { edCompNameButtonClick(); });
}

void TRegistrationHead::edOperButtonClick()
{
    // The picker opens on the current OperatorID. On Cancel, both the ID and the shown name stay
    // unchanged.
    TfrmSelOperator picker(OperatorID, dialog_);
    if (ui::execDialog(picker) != QDialog::Accepted)
        return;
    OperatorID = picker.OperatorID;
    edOper->setText(picker.OperatorName);
}

void TRegistrationHead::btResetOperatorClick()
{
    OperatorID = 0;
    edOper->clear();
}

void TRegistrationHead::edCompNameButtonClick()
{
    // An empty field is filled without asking. A filled one is overwritten only on Yes.
    if (!edCompName->text().isEmpty() &&
        ui::showMessage(QStringLiteral("Вставить имя текущего компьютера?"), dialog_->windowTitle(), ui::Icon::Question,
                        ui::Yes | ui::No, ui::No, dialog_) != ui::Yes)
        return;
    edCompName->setText(GetLocalComputerName());
}

void TRegistrationHead::Fill(const TDataset& list)
{
    edCompName->setText(list.fieldValue(QStringLiteral("COMPUTER_NAME")).toString());
    edDescription->setText(list.fieldValue(QStringLiteral("DESCRIPTION")).toString());
    const QVariant op = list.fieldValue(QStringLiteral("OPERATOR_ID"));
    // A NULL OPERATOR_ID becomes 0, the value this header uses for no default operator.
    OperatorID = op.isNull() ? 0 : op.toInt();
    edOper->setText(list.fieldValue(QStringLiteral("OPER")).toString());
}

bool TRegistrationHead::Check(const QString& noName, const QString& noDescription)
{
    QString error;
    // The checks run in order and stop at the first failure, and only a description failure moves
    // the focus off the name field. Example: a 17-character name fails the limit of 16 even when
    // the description is empty.
    QLineEdit* field = edCompName;
    if (ComputerName().isEmpty())
        error = noName;
    else if (ComputerName().size() > kComputerNameLimit)
        error = QStringLiteral("Имя компьютера длиннее %1 символов.").arg(kComputerNameLimit);
    else if (edDescription->text().isEmpty()) {
        error = noDescription;
        field = edDescription;
    }
    if (error.isEmpty())
        return true;
    field->setFocus();
    DialogError(dialog_, error);
    return false;
}

QString TRegistrationHead::ComputerName() const
{
    // The name is trimmed before it is counted, so padding spaces never push it over the limit.
    return edCompName->text().trimmed().toUpper();
}

int SaveProgramRow(int programType, int id, int operatorId, const QString& computerName, const QString& description,
                   const QString& config, const QVariant& ttnFormat)
{
    // Operator 0 is written as a typed NULL integer, not as 0.
    const QVariant op = operatorId == 0 ? QVariant(QMetaType(QMetaType::Int)) : QVariant(operatorId);
    const bool workstation = programType == 0;
    // Only program type 0, the workstation, puts TTN_FORMAT into the statement, and ttnFormat
    // takes the matching position in the values.
    const QString ttn = workstation ? QStringLiteral(", TTN_FORMAT = ?") : QString();
    QVariantList values{op, computerName, description, config};
    if (workstation)
        values << ttnFormat;
    // A non-zero id updates the row in place and is returned as it is. The id goes last to match
    // WHERE ID = ?. Example for a workstation: op, name, description, config, ttnFormat, id.
    if (id != 0) {
        ExecCommitted(DM->QZWDataBase,
                      QStringLiteral("UPDATE PROGRAM SET OPERATOR_ID = ?, COMPUTER_NAME = ?, DESCRIPTION = ?, CONFIG = ?") +
                          ttn + QStringLiteral(" WHERE ID = ?"),
                      values << id);
        return id;
    }
    QSqlQuery gen(DM->QZWDataBase);
    // The new ID is taken from GEN_PROGRAM_ID, incremented by 1, before the insert, so it can be
    // bound into the row and returned to the caller.
    PrepareOrThrow(gen, QStringLiteral("SELECT GEN_ID(GEN_PROGRAM_ID, 1) FROM RDB$DATABASE"));
    ExecOrThrow(gen);
    gen.next();
    const int newId = gen.value(0).toInt();
    // Releases the generator query's result before the insert runs on the same connection.
    gen.finish();
    // programType is put into the text with arg rather than bound. %1 and %3 add the TTN_FORMAT
    // column and its placeholder only for a workstation, and the new ID is bound last to match the
    // column list.
    ExecCommitted(DM->QZWDataBase,
                  QStringLiteral("INSERT INTO PROGRAM (PROGRAM_TYPE, OPERATOR_ID, COMPUTER_NAME, DESCRIPTION, CONFIG%1, ID) "
                                 "VALUES (%2, ?, ?, ?, ?%3, ?)")
                      .arg(workstation ? QStringLiteral(", TTN_FORMAT") : QString())
                      .arg(programType)
                      .arg(workstation ? QStringLiteral(", ?") : QString()),
                  values << newId);
    return newId;
}

bool SaveRegistration(QDialog* dialog, TDataset& list, QLineEdit* nameField, const std::function<int()>& save)
{
    // whatever the server's reason, the name is what the user can change
    return SaveAndReread(dialog, list, nameField, QStringLiteral("Компьютер с таким именем уже существует в базе данных."),
                         save);
}
