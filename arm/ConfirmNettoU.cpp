/*
 * Builds the net confirmation on the shared load-confirmation form and adds tare, net and price
 * rows to its weights panel. The global pointer is cleared only while it still names this form.
 */
#include "arm/ConfirmNettoU.h"

#include <QLabel>

TfrmConfirmNetto* frmConfirmNetto = nullptr;

TfrmConfirmNetto::TfrmConfirmNetto(QWidget* owner)
    : TConfirmLoadForm("frmConfirmNetto", QStringLiteral("Подтверждение веса НЕТТО"), "lbNettoDT",
                       QStringLiteral("Вычисление Нетто  ( Бруто - Тара = Нетто )   "), owner)
{
    lbNettoDT = TimeLabel;
    lbTara = AddPair(Weights, "lbTara_Cap", QStringLiteral("Вес \"Тара\" :"), "lbTara");
    // Of the three added rows, only the net one also keeps its caption label, in lbNetto_Cap.
    lbNetto = AddPair(Weights, "lbNetto_Cap", QStringLiteral("Вес \"Нетто\" - % зас. :"), "lbNetto", &lbNetto_Cap);
    lbPrice = AddPair(Weights, "lbPrice_Cap", QStringLiteral("Стоимость :"), "lbPrice");
    Finish();
    setFixedWidth(648);
    resize(648, 543);
}

TfrmConfirmNetto::~TfrmConfirmNetto()
{
    if (frmConfirmNetto == this)
        frmConfirmNetto = nullptr;
}
