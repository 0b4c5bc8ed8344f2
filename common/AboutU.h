#pragma once
// The About window of the help menu: the version block and the supported
// weighing modules.
#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* owner = nullptr);

    QTabWidget* PageControl;
    QLabel* Label_CaptionProgram;
    QLabel* Image_Logo;
    QLabel* Label_Description_02;
    QLabel* Label_Version_02;
    QLabel* Label_Rights_02;
    QListWidget* LB_Version;
    QPlainTextEdit* Memo_Version;
    QPlainTextEdit* Memo_Modules;
    QPushButton* btClose;

private:
    QStringList VersionStrings;
};
