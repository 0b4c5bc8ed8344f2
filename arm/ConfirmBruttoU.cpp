/*
 * Builds the gross confirmation on the shared load-confirmation form and keeps the base's time
 * label as lbBruttoDT; the global pointer is cleared only while it still names this form.
 */
#include "arm/ConfirmBruttoU.h"

TfrmConfirmBrutto* frmConfirmBrutto = nullptr;

TfrmConfirmBrutto::TfrmConfirmBrutto(QWidget* owner)
    : TConfirmLoadForm("frmConfirmBrutto", QStringLiteral("Подтверждение веса БРУТТО"), "lbBruttoDT",
                       QStringLiteral("Параметры гружёного автомобиля   "), owner)
{
    lbBruttoDT = TimeLabel;
    Finish();
    resize(642, 469);
}

TfrmConfirmBrutto::~TfrmConfirmBrutto()
{
    if (frmConfirmBrutto == this)
        frmConfirmBrutto = nullptr;
}
