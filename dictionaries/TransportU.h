#pragma once
// The vehicle list: browsing and editing the vehicles with their stored tare
// and gross, and choosing one in a mode that the caller sets. Choosing for a
// net weighing warns when the vehicle had a net weighing within the
// workstation's minimum interval.
#include "dictionaries/DictListU.h"

#include <QDateTime>

#include <functional>

class QActionGroup;
class QLabel;
class QLineEdit;

// Which vehicles the list shows when a caller chooses.
enum TTransportAction { taAll, taTara, taBrutto };

class TfrmTransport : public TDictList {
    Q_OBJECT
public:
    explicit TfrmTransport(QWidget* owner);

    // In: the mode (taAll unless set). taTara and taBrutto lock the filter
    // buttons and the add button for the window's life.
    TTransportAction TransportAction = taAll;
    // Out: the chosen vehicle had a net weighing within the minimum interval
    // and the operator chose it all the same.
    bool PassBack = false;

    QAction*& tbAddTrans{tbAdd};
    QAction*& tbEditTrans{tbEdit};
    QAction*& tbDelTrans{tbDel};
    QLineEdit*& edFindTransport{edFind};
    QAction* tbFillTransortTara = nullptr;
    QAction* tbDropTransortTara = nullptr;
    QAction* tbAllTrans = nullptr;
    QAction* tbTaraTrans = nullptr;
    QAction* tbButtoTrans = nullptr;
    // The current vehicle's stored weighings.
    QLineEdit* edTara;
    QLineEdit* edTaraDate;
    QLineEdit* edBrutto;
    QLineEdit* edBruttoDate;
    QLineEdit* edDirection;

    // Closes and reopens the list by the pressed filter button, keeping the
    // current vehicle when asked.
    void ApplyFilter(bool keepCurrent);
    // The two bulk actions on every vehicle's stored tare.
    void FillTransportTaraClick();
    void DropTransportTaraClick();

protected:
    void FillResult() override;
    bool ConfirmSelect() override;
    void AddRecord() override;
    void ListShow() override;
    void BindParams(TDictModel& data) override;

private:
    void BuildWorkstationTools();
    void ShowWeighings();
    bool BulkQuestion(const char* caption, const char* first, const char* second, const char* fourth);
    void RunBulk(const QString& sql);
};
