#pragma once
// The workstation's main window: the grids of the period's tare, gross and
// net weighings with their commands, the wizard, the live weight, and the
// window's life cycle (start-up in a fixed order, shutdown in the reverse one).
#include "arm/ArmDialogs.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class TDBGrid;
class TDeviceList;
class TDataset;

class TKvArm : public QMainWindow {
    Q_OBJECT
public:
    explicit TKvArm(QWidget* parent = nullptr);
    ~TKvArm() override;

    enum class StartResult { Ready, Quit, Failed };

    // The start-up sequence; the window stays hidden unless Ready.
    StartResult FormCreate();

    // ID of the net row that the last weighing dialog saved.
    int NettoID = 0;
    // ID of the tare or gross row that the last weighing dialog saved (the
    // row of the grid its command refreshes); 0 when not known.
    int SavedID = 0;
    std::unique_ptr<TDeviceList> ComThreadList;
    std::unique_ptr<TArmDialogFactory> Dialogs;
    // Starts the program's own executable again (reconnect); replaceable in tests.
    std::function<bool()> StartOwnCopy;

    // main menu
    QMenu* MM_Main;
    QAction* mmReconnect;
    QAction* MM_Exit;
    QMenu* N1;
    QAction* mmOrg;
    QAction* mmCargo;
    QAction* mmCargoDanger;
    QAction* mmCar;
    QAction* mmTrailer;
    QAction* mmMarka;
    QAction* mmPayment;
    QMenu* MM_Help;
    QAction* MM_About;

    // main toolbar
    QToolBar* TB_Main;
    QAction* tbChangeUser;
    QAction* tbStartTime;
    QAction* tbCamera;
    QMenu* pmCamera;
    QAction* tbsTablo;
    QAction* tbTabloAllwaysRed;
    QAction* tbTabloAllwaysGreen;
    QAction* tbTabloAutomaticMode;
    QAction* tbsIndicator;
    QLabel* pnlIndicator;
    QAction* tbZerro;

    // pages
    QTabWidget* pgMain;
    QWidget* tsTara;
    QWidget* tsBrutto;
    QWidget* tsNetto;
    QWidget* TS_Wizard;
    QFrame* Panel_TaraTop;
    QFrame* Panel_BruttoTop;
    QFrame* Panel_NettoTop;

    QToolBar* TB_Tara;
    QAction* TBtn_Tara;
    QAction* tbtnFotoTara;
    QAction* tbColumnsTara;
    QToolBar* TB_Brutto;
    QAction* TBtn_Brutto_In;
    QAction* TBtn_Brutto_Out;
    QAction* tbtnFotoBrutto;
    QAction* tbColumnsBrutto;
    QToolBar* TB_Netto;
    QAction* TBtn_BruttoNetto_In;
    QAction* TBtn_BruttoNetto_Out;
    QAction* TBtn_TaraNetto;
    QAction* TBtn_ZeroNetto;
    QAction* TBtn_BackNetto;
    QAction* TBtn_TTN;
    QAction* TBtn_PrintTTN;
    QMenu* PM_ReportTTN;
    QAction* PM_Report_TTNMaket;
    QAction* TBtn_PrintDoc;
    QMenu* PM_ReportDoc;
    QAction* tbtnFotoNetto;
    QAction* tbColumnsNetto;

    TDBGrid* dbgTara;
    TDBGrid* dbgBrutto;
    TDBGrid* dbgNetto;

    // wizard
    QScrollArea* WizardScroll;
    QFrame* Panel_Var1;
    QFrame* Panel_Var2;
    QFrame* Panel_Var3;
    QFrame* Panel_Var4;
    QFrame* Panel_Var1Top;
    QFrame* Panel_Var2Top;
    QFrame* Panel_Var3Top;
    QFrame* Panel_Var4Top;
    QLabel* Label_Var1_CapRight;
    QLabel* Label_Var2_CapRight;
    QLabel* Label_Var3_CapRight;
    QLabel* Label_Var4_CapRight;
    QToolButton* SBtn_Var1_Brutto;
    QToolButton* SBtn_Var1_Tara;
    QToolButton* SBtn_Var2_Tara;
    QToolButton* SBtn_Var2_Brutto;
    QToolButton* SBtn_Var3_Brutto;
    QToolButton* SBtn_Var3_Tara;
    QToolButton* SBtn_Var4_Brutto;
    QToolButton* SBtn_Var4_Tara;
    QLabel* Label_Var3_Disable;
    QLabel* Label_Var4_Disable;

    QStatusBar* SB_Main;
    QLabel* StatusPanel(int i) const { return panels_[i]; }
    void SetStatusPanel(int i, const QString& text);

    // The three grids on the data module's datasets.
    void SetupGrids();
    // Rights, pictures and captions of the operator and workstation.
    void ApplyRights();
    void ApplyIconView();

    // Grid helpers of the commands.
    void RefreshTara();
    void RefreshBrutto();
    bool LocateNettoRow(int id);
    // E-mail of the current net row, or of the saved net row nettoId that
    // the net grid does not show; true when the workstation sends e-mail.
    bool SendWeighingMail(int nettoId = 0);

    // Commands.
    void TBtn_TaraClick();
    void TBtn_Brutto_InClick();
    void TBtn_Brutto_OutClick();
    void TBtn_BruttoNetto_InClick();
    void TBtn_BruttoNetto_OutClick();
    void TBtn_TaraNettoClick();
    void TBtn_TTNClick();
    void tbStartTimeClick();
    void tbChangeUserClick();
    void FotoClick(int grid); // 0 tare, 1 gross, 2 net
    void mmReconnectClick();
    void DictionaryClick(TDictionary which);
    void MM_AboutClick();

    // The picture index of a toolbar action in the main image list.
    static int ImageIndex(const QAction* action);

    // Window placement under section "MF" of the settings file.
    void SavePlacement();
    void RestorePlacement();

    // The session ends or the program is told to stop: the open dialogs and
    // the event loop end, and main runs the normal shutdown order, without
    // the closing question, after the loop (EndAfterLoop).
    void Terminate();
    bool Terminating() const { return terminating_; }
    // The shutdown, when the window has not closed itself (a stop signal):
    // after the event loop, once every handler has unwound.
    void EndAfterLoop();

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildMenu();
    void BuildMainToolBar();
    void BuildPages();
    void BuildWizard();
    QWidget* BuildGridPage(const QString& title, const QString& right, QFrame** top, QToolBar** bar, TDBGrid** grid);
    QFrame* BuildWizardPanel(int n, const QString& title, const QColor& colour, const QColor& text,
                             const QString& right, const QColor& rightText, QToolButton* first, QToolButton* second,
                             const QString& help1, const QString& help2, QLabel* disabledNote);
    QAction* AddTool(QToolBar* bar, const char* name, int image, const QString& hint);
    void SetImageIndex(QAction* action, int image);
    void Weigh(const TWeighingRequest& request, bool netto);
    void RefreshNettoAndBrutto(bool netto = true, bool brutto = true);
    void RunWizard(QWidget* page, QAction* command);
    bool FormCloseQuery();
    void FormClose();
    void ShowStartupError(const QString& text);
    void ShowError(const QString& text);
    // A saved weighing that its grid does not show (the period starts later).
    void TellNotShown(int id);

    QLabel* panels_[3];
    int panelWidths_[3] = {};
    bool closed_ = false;
    bool starting_ = false;
    bool terminating_ = false;
    bool gridErrorShown_ = false;
};

extern TKvArm* KvArm;
