#pragma once
// The documents of the net weighing selected in the main window: coupons
// from every "*.frc" template of the folder Makets beside the program, and
// the waybill from Makets/TTN.fr3, each with its QR code and the masses and
// amounts in words filled in; previewed or printed straight away, and opened
// in the designer by administrators.
#include <QImage>
#include <QString>

class QAction;
class TKvArm;

namespace reportengine {
class Report;
}

// The templates' folder (with a trailing separator) and the waybill's template.
QString MaketsDir();
QString TTNTemplatePath();

// Rebuilds the coupon menu PM_ReportDoc from the templates present now and
// the operator's rights (the editing item for ADM only).
void LoadCouponMenu(TKvArm& window);
void CouponItemClick(TKvArm& window, QAction* item);
// Print without a dialog, or preview; false after the failure message.
bool PrintCoupon(TKvArm& window, const QString& file);
bool PreviewCoupon(TKvArm& window, const QString& file);
// Chooses a coupon template and opens it in the designer.
void EditCouponTemplateClick(TKvArm& window);

// The data module's waybill detail read again for the current net row
// (raises EDatabaseError).
void ReadWaybillOfCurrentNetRow();

// The waybill of the current net row, read afresh from the database.
bool PrintTTN(TKvArm& window, bool preview);
// The waybill template in the designer (ADM only).
void PM_Report_TTNMaketClick(TKvArm& window);

// The payment text of the QR code: the payee's taxpayer number, the waybill
// number and the cost, each escaped for XML and put in place in one pass.
QString QRPayload(const QString& inn, const QString& ttnNumber, double price);
// A QR code of the text (UTF-8, lowest error correction), margin 4 and 3
// pixels a module; a null image when the text does not fit a QR code.
QImage QRCodeImage(const QString& text);
// The taxpayer number the payment text carries without INN_POLUCHATELIA.
inline constexpr const char* kDefaultINN = "0000000000";

// Fill the named objects when the template has them (each is optional).
bool FillQRCode(reportengine::Report& report);
void FillNettoWordMemos(reportengine::Report& report, double netto, double price);
void FillTTNWordMemos(reportengine::Report& report, double netto, double brutto, double total);

// The report objects the documents load into, kept for the program's life.
reportengine::Report& Report_Netto();
reportengine::Report& Report_TTN();
