#pragma once
// The report generator's main window: three tabs (weighings, user reports,
// photos), start-up in a fixed order, reconnect, About and closing.
#include <QMainWindow>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QWidget;
class TSingleCopy;

class TKvReport : public QMainWindow {
    Q_OBJECT
public:
    explicit TKvReport(QWidget* parent = nullptr);
    ~TKvReport() override;

    enum class StartResult { Ready, Quit, Failed };
    // The start-up sequence; the window stays hidden unless Ready.
    StartResult FormCreate();

    QStatusBar* SB_Main;
    QLabel* StatusPanel(int i) const { return panels_[i]; }
    void SetStatusPanel(int i, const QString& text);
    QTabWidget* pgMain;
    QWidget* tsNetto;
    QWidget* tsUserMaket;
    QWidget* tsFoto;
    QMenu* MM_Main;
    QAction* mmReconnect;
    QAction* MM_Exit;
    QMenu* MM_Help;
    QAction* MM_ProgHelp;
    QAction* MM_Internet;
    QAction* MM_About;

    void mmReconnectClick();
    void MM_InternetClick();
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

    // Starts the program's own executable again (reconnect); tests replace it.
    std::function<bool()> StartOwnCopy;
    // Lets the next copy run (the single-copy lock of main).
    std::function<void()> ReleaseSingleCopy;

    void SavePlacement();
    void RestorePlacement();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowStartupError(const QString& text);
    bool FormCloseQuery();
    void FormClose();
    void FreeFrames();

    QLabel* panels_[2];
    bool closed_ = false;
    bool terminating_ = false;
    bool starting_ = false;
};

extern TKvReport* KvReport;

// The title every copy runs under.
inline constexpr const char* kReportTitle = "Генератор отчётов";
// The product's web page behind the help menu.
inline constexpr const char* kProductPage = "https://korvanto.example/";
