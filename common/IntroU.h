#pragma once
// The borderless splash window that start-up and shutdown drive.
#include <QWidget>

class QLabel;

class TIntroForm : public QWidget {
    Q_OBJECT
public:
    TIntroForm();
    ~TIntroForm() override;

    QLabel* InfoLabel;
    QLabel* Image_Logo;
    QLabel* Label_Description_02;
    QLabel* Label_Version_02;
    QLabel* Label_Rights_02;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The one splash window; nullptr when none is shown.
extern TIntroForm* IntroForm;

// Description suffix the splash and About windows append (the workstation's
// plate-recognition note); empty for the other programs.
void SetDescriptionSuffix(const QString& suffix);
QString DescriptionSuffix();

// Opens the splash when none is open, shows the step text and paints it at once.
void ShowIntro(const QString& text);
// Closes the splash when one is open.
void CloseIntro();
