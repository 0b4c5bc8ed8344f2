#pragma once
// The tab "Взвешивания": filters over the net weighings, checked and turned
// into the net query; the chosen template previews the rows.
#include "platform/reportengine/Report.h"

#include <QDateTime>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTimeEdit;
class QToolButton;
class TComboEdit;
class TfrmCheckOrg;
class TOpenedSource;

class TfrNetto : public QWidget {
    Q_OBJECT
public:
    // Fills the tab (owner and parent); takes its caption.
    explicit TfrNetto(QWidget* owner);
    ~TfrNetto() override;

    QString caption() const { return caption_; }

    QCheckBox* cbDTBegin;
    QDateEdit* dtpDateBegin;
    QTimeEdit* dtpTimeBegin;
    QCheckBox* cbDTEnd;
    QDateEdit* dtpDateEnd;
    QTimeEdit* dtpTimeEnd;
    TComboEdit* edTransport;
    QToolButton* btnTransport;
    TComboEdit* edCargo;
    QToolButton* btnCargo;
    TComboEdit* edCargoDanger;
    QToolButton* btnCargoDanger;
    TComboEdit* edTransportOrg;
    TComboEdit* edGruzopoluchatel;
    TComboEdit* edGruzootpravitel;
    TComboEdit* edPunktPogruzki;
    TComboEdit* edPunktRazgruski;
    TComboEdit* edPayment;
    QToolButton* btnPayment;
    QComboBox* cbDirection;
    QCheckBox* cbInMinus;
    QCheckBox* cbOutMinus;
    QListWidget* lbxMakets;
    QPushButton* sbStartReport;
    QPushButton* sbtnEditMaket;

    TfrmCheckOrg* frmTransportOrg = nullptr;
    TfrmCheckOrg* frmGruzopoluchatel = nullptr;
    TfrmCheckOrg* frmGruzootpravitel = nullptr;
    TfrmCheckOrg* frmPunktPogruzki = nullptr;
    TfrmCheckOrg* frmPunktRazgruski = nullptr;

    reportengine::Report frReport;

    // The period texts of the last check.
    QString sDTBegin, sDTEnd;
    // False when the start is later than the end.
    bool CheckPeriod();
    void LoadMakets();
    // The query text of the last run (lines), and its period parameters.
    const QStringList& QueryLines() const { return sql_; }
    QDateTime PeriodBegin() const { return dtBegin_; }
    QDateTime PeriodEnd() const { return dtEnd_; }
    // Builds the query text from the filters (no checks, nothing runs).
    QStringList BuildQuery();

    void sbStartReportClick();
    void sbtnEditMaketClick();

    // Shows the prepared report; tests replace it.
    std::function<bool(reportengine::Report& report, QWidget* parent)> ShowReport;
    // The net query the report reads (null before the first run).
    std::shared_ptr<TOpenedSource> qNetto;

private:
    void BuildControls();
    TfrmCheckOrg* CreateOrgFilter(const QString& caption, TComboEdit* edit);
    void PickCargoDanger();
    void PickPayment();
    void RestoreSettings();
    void SaveSettings();
    void Error(const QString& text);
    QString periodText(bool checked, const QDateTime& value, const char* none) const;

    QString caption_;
    QStringList sql_;
    QDateTime dtBegin_, dtEnd_;
};

extern TfrNetto* frNetto;

// The picker texts of a filter that takes any row.
inline constexpr const char* kAnyTransport = "Любой автомобиль";
inline constexpr const char* kAnyCargo = "Любая продукция";
inline constexpr const char* kAnyCargoDanger = "Любой класс опасности";
inline constexpr const char* kAnyPayment = "Любой способ оплаты";
