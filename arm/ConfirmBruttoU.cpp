#include "arm/ConfirmBruttoU.h"

#include <QLabel>

TfrmConfirmBrutto* frmConfirmBrutto = nullptr;

TfrmConfirmBrutto::TfrmConfirmBrutto(QWidget* owner)
    : TConfirmForm("frmConfirmBrutto", QStringLiteral("Подтверждение веса БРУТТО"), 648, owner)
{
    QGridLayout* main = AddPanel("Panel_Main", "Panel_MainTop", QStringLiteral("Общая информация   "), nullptr);
    lbDirection = AddPair(main, "lbDirection_Cap", QStringLiteral("Направление :"), "lbDirection");
    lbTransNumber = AddPair(main, "lbTransNumber_Cap", QStringLiteral("Номер автомобиля :"), "lbTransNumber");
    lbBruttoDT = AddPair(main, "lbBruttoDT_Cap", QStringLiteral("Дата взвешивания :"), "lbBruttoDT");
    QGridLayout* cargo = AddPanel("Panel_Cargo", "Panel_CargoTop", QStringLiteral("Продукция   "), nullptr);
    lbCargoName = AddPair(cargo, "lbCargoName_Cap", QStringLiteral("Продукция :"), "lbCargoName");
    lbCargoDangerName = AddPair(cargo, "lbCargoDangerName_Cap", QStringLiteral("Класс опасности :"), "lbCargoDangerName");
    QGridLayout* orgs = AddPanel("Panel_Org", "Panel_OrgTop", QStringLiteral("Организации   "), nullptr);
    lbPoluchatel = AddPair(orgs, "lbPoluchatel_Cap", QStringLiteral("Грузополучатель :"), "lbPoluchatel");
    lbPlatelshik = AddPair(orgs, "lbPlatelshik_Cap", QStringLiteral("Плательщик :"), "lbPlatelshik");
    lbOtpravitel = AddPair(orgs, "lbOtpravitel_Cap", QStringLiteral("Грузоотправитель :"), "lbOtpravitel");
    QGridLayout* weigh =
        AddPanel("Panel_Weigh", "Panel_WeighTop", QStringLiteral("Параметры гружёного автомобиля   "), nullptr);
    lbValume = AddPair(weigh, "lbValume_Cap", QStringLiteral("Объём :"), "lbValume");
    lbButto = AddPair(weigh, "lbButto_Cap", QStringLiteral("Вес \"Брутто\" :"), "lbButto");
    TimeLabel = lbBruttoDT;
    Finish();
    resize(642, 469);
}

TfrmConfirmBrutto::~TfrmConfirmBrutto()
{
    if (frmConfirmBrutto == this)
        frmConfirmBrutto = nullptr;
}
