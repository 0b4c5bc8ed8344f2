#pragma once
// What the workstation and report-generator registrations share: the
// computer name, description and default operator above their tabs, and
// the write of a PROGRAM row.
#include <QObject>
#include <QVariant>

#include <functional>

class QDialog;
class QFormLayout;
class QLineEdit;
class QToolButton;
class TDataset;

class TRegistrationHead : public QObject {
    Q_OBJECT
public:
    TRegistrationHead(QDialog* dialog, QFormLayout* form, const QString& nameHint, const QString& descriptionCaption);

    QLineEdit* edCompName;
    QToolButton* btCompName;
    QLineEdit* edDescription;
    QLineEdit* edOper;
    QToolButton* btOper;
    QToolButton* btResetOperator;
    int OperatorID = 0;

    void edOperButtonClick();
    void btResetOperatorClick();
    void edCompNameButtonClick();

    // The row's name, description and operator into the fields.
    void Fill(const TDataset& list);
    // Name given and not longer than its column, description given; false
    // after the message, with the focus on the field.
    bool Check(const QString& noName, const QString& noDescription);

    // A name as stored: trimmed and upper-cased.
    QString ComputerName() const;

private:
    QDialog* dialog_;
};

// Runs save (which returns the row's ID), then reads the list again and
// stands on the row; a failed save shows the duplicate-name message and
// keeps the dialog open. True when saved.
bool SaveRegistration(QDialog* dialog, TDataset& list, QLineEdit* nameField, const std::function<int()>& save);

// The longest computer name a PROGRAM row holds.
inline constexpr int kComputerNameLimit = 16;

// Inserts (id 0: a new ID from GEN_PROGRAM_ID, returned) or updates a
// PROGRAM row; a workstation also writes TTN_FORMAT. Raises EDatabaseError.
int SaveProgramRow(int programType, int id, int operatorId, const QString& computerName, const QString& description,
                   const QString& config, const QVariant& ttnFormat = {});
