#pragma once
// Pieces that the weighing dialogs, their weight frame and their
// confirmations share: the grey headers, the bold value labels, the row that
// a button or label holds in its Tag, and the texts of masses.
#include <QString>
#include <Qt>

class QFrame;
class QLabel;
class QObject;
class QWidget;

// A grey header with bold white text, as every panel of these forms has.
QLabel* HeaderBar(const char* name, const QString& text, Qt::Alignment align, QWidget* parent);
// A label that shows a value: bold.
QLabel* ValueLabel(const char* name, const QString& text, QWidget* parent);
// A plain caption label.
QLabel* CaptionLabel(const char* name, const QString& text, QWidget* parent);
// A horizontal bevel line.
QFrame* Bevel(QWidget* parent);

// The dictionary row a control holds; -1 (none) until set.
int Tag(const QObject* control);
void SetTag(QObject* control, int tag);

// A weight as the workstation shows it (its display step).
QString MassaText(double massa);
// A weight text back to a number, with the system's decimal separator; def
// when it does not parse.
double MassaValue(const QString& text, double def);

// The program's default error box: the server's text under the
// application's title.
void ShowDefaultError(const QString& text, QWidget* parent);

#include <QDialog>

class QGridLayout;
class QPushButton;
class QVBoxLayout;

// The confirmation forms: panels of caption and value pairs under grey
// headers, "Запись" (OK) and "Отмена"; the time of the weighing is put into
// its label when the form is shown.
class TConfirmForm : public QDialog {
    Q_OBJECT
public:
    QPushButton* btSave;
    QPushButton* btCancel;

protected:
    TConfirmForm(const char* name, const QString& caption, int clientWidth, QWidget* owner);
    // A panel with its header; pairs go into the grid it returns.
    QGridLayout* AddPanel(const char* name, const char* header, const QString& headerText, QLabel** headerLabel);
    // A caption and its value label in the next row of a panel.
    QLabel* AddPair(QGridLayout* panel, const char* captionName, const QString& caption, const char* valueName,
                    QLabel** captionLabel = nullptr);
    // Ends the form: the buttons below the panels.
    void Finish();
    // The label that shows the moment the form was shown.
    QLabel* TimeLabel = nullptr;

    void showEvent(QShowEvent* e) override;

private:
    QVBoxLayout* body_;
};
