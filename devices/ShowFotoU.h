#pragma once
// The photos stored with a weighing: a page of tare photos and a page of
// gross photos, each shown only when it has photos, leafed through one by
// one in the order they were taken.
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>

#include <memory>
#include <vector>

class QLabel;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QToolButton;

// One stored photo.
class TFoto {
public:
    QDateTime DT;
    double Massa = 0;
    // DT as "yymmddhhnnsszzz": the file name without ".jpg".
    QString FN() const;
};

class TShowFotoForm : public QDialog {
    Q_OBJECT
public:
    // db: the workstation's connection; folder: the photo folder, ending in
    // a separator.
    TShowFotoForm(QSqlDatabase db, QString folder, QWidget* owner = nullptr);
    ~TShowFotoForm() override;

    // True when the event has at least one photo (its page is then shown
    // with the first one).
    bool LoadTaraList(int EventTaraID);
    bool LoadBruttoList(int EventBruttoID);
    void LoadTaraFoto();
    void LoadBruttoFoto();

    void SBtn_TaraPrevClick();
    void SBtn_TaraNextClick();
    void SBtn_BruttoPrevClick();
    void SBtn_BruttoNextClick();

    QTabWidget* PC_Main;
    QWidget* TS_Tara;
    QWidget* TS_Brutto;
    QToolButton* SBtn_TaraPrev;
    QToolButton* SBtn_TaraNext;
    QToolButton* SBtn_TaraExit;
    QToolButton* SBtn_BruttoPrev;
    QToolButton* SBtn_BruttoNext;
    QToolButton* SBtn_BruttoExit;
    QLabel* Image_Tara;
    QLabel* Image_Brutto;
    QStatusBar* StatBar_Tara;
    QStatusBar* StatBar_Brutto;
    // The three panels of each status bar.
    QLabel* TaraPanels[3];
    QLabel* BruttoPanels[3];

    int iTara = 1;
    int iBrutto = 1;
    std::vector<std::unique_ptr<TFoto>> TaraList;
    std::vector<std::unique_ptr<TFoto>> BruttoList;

protected:
    void done(int r) override;

private:
    QWidget* BuildPage(const char* prefix, QToolButton*& prev, QToolButton*& next, QToolButton*& exit,
                       QLabel*& image, QStatusBar*& bar, QLabel* (&panels)[3]);
    bool LoadList(bool tara, int eventId);
    void LoadFoto(bool tara);

    QSqlDatabase db_;
    QString folder_;
};
