/*
 * Builds the tare confirmation straight on the plain confirmation form, with no load panels: a
 * general panel with the plate and the date, and a weighing panel with the tare alone.
 */
#include "arm/ConfirmTaraU.h"

#include <QLabel>

TfrmConfirmTara* frmConfirmTara = nullptr;

TfrmConfirmTara::TfrmConfirmTara(QWidget* owner)
    : TConfirmForm("frmConfirmTara", QStringLiteral("Подтверждение веса ТАРА"), 648, owner)
{
    QGridLayout* main = AddPanel("Panel_Main", "Panel_MainTop", QStringLiteral("Общая информация   "), &Panel_MainTop);
    lbTransNumber = AddPair(main, "lbTransNumber_Cap", QStringLiteral("Номер автомобиля :"), "lbTransNumber",
                            &lbTransNumber_Cap);
    lbTaraDT = AddPair(main, "lbTaraDT_Cap", QStringLiteral("Дата взвешивания :"), "lbTaraDT", &lbTaraDT_Cap);
    QGridLayout* weigh = AddPanel("Panel_Weigh", "Panel_WeighTop", QStringLiteral("Параметры порожнего автомобиля   "),
                                  &Panel_WeighTop);
    lbTara = AddPair(weigh, "lbTara_Cap", QStringLiteral("Вес \"Тара\" :"), "lbTara", &lbTara_Cap);
    // This form makes its date label itself, so TimeLabel is pointed at it by hand; the load forms
    // read TimeLabel from their base instead.
    TimeLabel = lbTaraDT;
    Finish();
    resize(642, 234);
}

// The global is cleared only while it still points here, so a newer instance keeps its pointer.
TfrmConfirmTara::~TfrmConfirmTara()
{
    if (frmConfirmTara == this)
        frmConfirmTara = nullptr;
}
