#pragma once
// Admin's main window: operators, workstations and report generators on
// three tabs, each tab's frame made when the tab is chosen; start-up in a
// fixed order and the closing question.
#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class TSingleCopy;

class TKvAdmin : public QMainWindow {
    Q_OBJECT
public:
    explicit TKvAdmin(QWidget* parent = nullptr);
    ~TKvAdmin() override;

    enum class StartResult { Ready, Quit, Failed };
    // The start-up sequence; the window stays hidden unless Ready.
    StartResult FormCreate();

    QMenu* MM_Main;
    QAction* mmReconnect;
    QAction* MM_Exit;
    QMenu* MM_Help;
    QAction* MM_About;
    QTabWidget* tcMain;
    QStatusBar* SB_Main;
    QLabel* StatusPanel(int i) const { return panels_[i]; }
    void SetStatusPanel(int i, const QString& text);

    bool CheckUsers();
    void ShowFrame(int index);
    void FreeFrames();
    // The frame on the chosen tab (nullptr when its creation failed).
    QWidget* CurrentFrame() const;
    void mmReconnectClick();
    void MM_AboutClick();
    // Ends the program as closing does, without the question: the open
    // dialogs and the event loop end, and main runs the closing after the
    // loop (EndAfterLoop). During start-up it only ends the open dialog:
    // start-up stops at its next step and main ends the program (Terminating).
    void Terminate();
    bool Terminating() const { return terminating_; }
    // The closing, when the window has not closed itself (a stop signal):
    // after the event loop, once every handler has unwound.
    void EndAfterLoop();

    // Starts the program's own executable again (reconnect); replaceable in tests.
    std::function<bool()> StartOwnCopy;
    // Lets the next copy run (the single-copy lock of main).
    std::function<void()> ReleaseSingleCopy;

    void SavePlacement();
    void RestorePlacement();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool FormCloseQuery();
    void FormClose();

    QLabel* panels_[2];
    bool closed_ = false;
    bool terminating_ = false;
    bool starting_ = false;
};

extern TKvAdmin* KvAdmin;

// The window title every copy runs under.
inline constexpr const char* kAdminTitle = "Администратор комплекса";
// False, after the warning, when another copy holds the title.
bool AcquireSingleCopy(TSingleCopy& copy);
