#pragma once
// Pieces that the weighing dialogs, their weight frame and their
// confirmations share: the grey headers, the bold value labels, the row that
// a button or label holds in its Tag, and the texts of masses.
#include <QDialog>
#include <QString>
#include <Qt>

#include <functional>

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QObject;
class QPushButton;
class QVBoxLayout;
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

// The confirmation forms: panels of caption and value pairs under grey
// headers, "Запись" (OK) and "Отмена"; the time of the weighing, by the
// server's clock, is put into its label when the form is shown.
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

// The gross and the net confirmations: direction, vehicle, time, cargo,
// organisations, then the weights under a header of each form's own.
class TConfirmLoadForm : public TConfirmForm {
    Q_OBJECT
public:
    QLabel* lbDirection;
    QLabel* lbTransNumber;
    QLabel* lbCargoName;
    QLabel* lbCargoDangerName;
    QLabel* lbPoluchatel;
    QLabel* lbPlatelshik;
    QLabel* lbOtpravitel;
    QLabel* lbValume;
    QLabel* lbButto;

protected:
    // timeName: the name of the label with the time of the weighing.
    TConfirmLoadForm(const char* name, const QString& caption, const char* timeName, const QString& weighHeader,
                     QWidget* owner);
    // The panel of the weights, for the rows a form adds.
    QGridLayout* Weights = nullptr;
};

// What the tare dialog and the gross and net dialog share: the weight panel
// with the weight frame created into it, the cameras cleared when the
// dialog opens and when it closes, the question before a cancel, and one
// save at a time.
class TWeighingDialog : public QDialog {
    Q_OBJECT
public:
    QFrame* Panel_Weight;
    QPushButton* btOk;
    QPushButton* btCancel;

public slots:
    // A cancel (button, Esc, close box) asks first; nothing closes the
    // dialog while it saves, and a saved weighing is not cancelled.
    void done(int r) override;

protected:
    TWeighingDialog(const char* name, const QString& caption, QWidget* owner);
    // Frees the frame and drops the snapshots of a weighing not saved.
    ~TWeighingDialog() override;
    // The panel that hosts the weight frame.
    QFrame* WeightPanel();
    // "Сохранить" and "Отмена", right-aligned.
    QHBoxLayout* Buttons();
    // The frame into Panel_Weight once the cameras are cleared; without
    // cameras the recognised-plate line is blank.
    void StartWeighing(QLabel* plateCaption, QLabel* plate);
    // One press of "Сохранить": nothing while a save runs or after one
    // succeeded, so a weighing is written once. save() checks, confirms and
    // writes, true when it wrote; then the caller stores the photos and
    // closes, the controls staying locked.
    bool RunSave(const std::function<bool()>& save);
    // Runs the procedure call; a database error shows the server's text and
    // gives false.
    bool Write(const std::function<void()>& call);
    // After a save: the snapshots stored under the new row (store is called
    // once the cameras are done), the dialog closed with OK, and the weight
    // handed to the display boards.
    void Saved(double w, const std::function<void()>& store);
    // The controls that wait while a save runs.
    virtual void SetSaving(bool saving);

private:
    bool saving_ = false;
    bool saved_ = false;
};
