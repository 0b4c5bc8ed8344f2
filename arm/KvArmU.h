#pragma once
// The workstation's main window and its life cycle: start-up in a fixed
// order, and shutdown in the reverse one.
#include <QMainWindow>

class QLabel;
class QStatusBar;

class TKvArm : public QMainWindow {
    Q_OBJECT
public:
    explicit TKvArm(QWidget* parent = nullptr);
    ~TKvArm() override;

    enum class StartResult { Ready, Quit, Failed };

    // The start-up sequence; the window stays hidden unless Ready.
    StartResult FormCreate();

    QStatusBar* SB_Main;
    QLabel* StatusPanel(int i) const { return panels_[i]; }
    void SetStatusPanel(int i, const QString& text);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool FormCloseQuery();
    void FormClose();
    void ShowStartupError(const QString& text);

    QLabel* panels_[3];
    bool closed_ = false;
};

extern TKvArm* KvArm;
