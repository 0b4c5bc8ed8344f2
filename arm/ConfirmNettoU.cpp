#include "arm/ConfirmNettoU.h"

#include <QLabel>

TfrmConfirmNetto* frmConfirmNetto = nullptr;

TfrmConfirmNetto::TfrmConfirmNetto(QWidget* owner)
    : TConfirmForm("frmConfirmNetto", QStringLiteral("Подтверждение веса НЕТТО"), 648, owner)
{
    QGridLayout* main = AddPanel("Panel_Main", "Panel_MainTop", QStringLiteral("Общая информация   "), nullptr);
    lbDirection = AddPair(main, "lbDirection_Cap", QStringLiteral("Направление :"), "lbDirection");
    lbTransNumber = AddPair(main, "lbTransNumber_Cap", QStringLiteral("Номер автомобиля :"), "lbTransNumber");
    lbNettoDT = AddPair(main, "lbNettoDT_Cap", QStringLiteral("Дата взвешивания :"), "lbNettoDT");
    QGridLayout* cargo = AddPanel("Panel_Cargo", "Panel_CargoTop", QStringLiteral("Продукция   "), nullptr);
    lbCargoName = AddPair(cargo, "lbCargoName_Cap", QStringLiteral("Продукция :"), "lbCargoName");
    lbCargoDangerName = AddPair(cargo, "lbCargoDangerName_Cap", QStringLiteral("Класс опасности :"), "lbCargoDangerName");
    QGridLayout* orgs = AddPanel("Panel_Org", "Panel_OrgTop", QStringLiteral("Организации   "), nullptr);
    lbPoluchatel = AddPair(orgs, "lbPoluchatel_Cap", QStringLiteral("Грузополучатель :"), "lbPoluchatel");
    lbPlatelshik = AddPair(orgs, "lbPlatelshik_Cap", QStringLiteral("Плательщик :"), "lbPlatelshik");
    lbOtpravitel = AddPair(orgs, "lbOtpravitel_Cap", QStringLiteral("Грузоотправитель :"), "lbOtpravitel");
    QGridLayout* weigh = AddPanel("Panel_Weigh", "Panel_WeighTop",
                                  QStringLiteral("Вычисление Нетто  ( Бруто - Тара = Нетто )   "), nullptr);
    lbValume = AddPair(weigh, "lbValume_Cap", QStringLiteral("Объём :"), "lbValume");
    lbButto = AddPair(weigh, "lbButto_Cap", QStringLiteral("Вес \"Брутто\" :"), "lbButto");
    lbTara = AddPair(weigh, "lbTara_Cap", QStringLiteral("Вес \"Тара\" :"), "lbTara");
    lbNetto = AddPair(weigh, "lbNetto_Cap", QStringLiteral("Вес \"Нетто\" - % зас. :"), "lbNetto", &lbNetto_Cap);
    lbPrice = AddPair(weigh, "lbPrice_Cap", QStringLiteral("Стоимость :"), "lbPrice");
    TimeLabel = lbNettoDT;
    Finish();
    setFixedWidth(648);
    resize(648, 543);
}

TfrmConfirmNetto::~TfrmConfirmNetto()
{
    if (frmConfirmNetto == this)
        frmConfirmNetto = nullptr;
}
