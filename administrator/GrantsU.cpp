/*
 * Holds the fixed table of operator rights and converts between it, the KEY=YES/NO text stored for
 * an operator, and arrays of checked tree nodes. Grants() gives the one order that every
 * conversion walks by index, so a key's position in the table is both its node in the rights tree
 * and its slot in TGrantChecks. ChecksToGrants writes through TSettingsWriter and GrantsToChecks
 * reads back through IsRightYes. The first-run and new-user defaults come from the table's two
 * flag columns. GrantAdm edits existing text line by line instead of going through the arrays.
 */
#include "administrator/GrantsU.h"

#include "common/SettingsText.h"

const std::array<TGrant, kGrantCount>& Grants()
{
    // A function-local static, built once on the first call. The entries must stay in tree order,
    // because GrantParent and every loop here rely on the index. Each entry is key, tree caption,
    // new-user default and first-run default.
    static const std::array<TGrant, kGrantCount> g = {{
    {"ADM", "Администратор комплекса", false, true},
    {"ARM", "DEZ eviridera", false, true},
    {"ZERO_NETTO", "Разрешать обнулять нетто ", false, false},
    {"ARM_BACK_NETTO", "Разрешать восстанавливать нетто", false, false},
    {"ADD_CARGO", "Разрешать добавлять продукцию", true, true},
    {"EDIT_CARGO", "Разрешать редактировать продукцию", true, true},
    {"DEL_CARGO", "Разрешать удалять продукцию", false, false},
    {"ADD_ORG", "Разрешать добавлять организацию", true, true},
    {"EDIT_ORG", "Разрешать редактировать организацию", true, true},
    {"DEL_ORG", "Разрешать удалять организацию", false, false},
    {"ADD_TRANS", "Разрешать добавлять транспортное средство", true, true},
    {"EDIT_TRANS", "Разрешать редактировать транспортное средство", true, true},
    {"DEL_TRANS", "Разрешать удалять транспортное средство", false, false},
    {"ADD_DRIVER", "Разрешать добавлять водителя", true, true},
    {"EDIT_DRIVER", "Разрешать редактировать водителя", true, true},
    {"DEL_DRIVER", "Разрешать удалять водителя", false, false},
    {"ADD_PAYMENT", "Разрешать добавлять способ оплаты", true, true},
    {"EDIT_PAYMENT", "Разрешать редактировать способ оплаты", true, true},
    {"DEL_PAYMENT", "Разрешать удалять способ оплаты", false, false},
    {"NO_VIEW_CUPON", "Печатать результат взвешивания без предварительного просмотра", false, false},
    {"BUTTON_BRUTTO_IN", "Разрешить кнопку \"Замер Брутто (Ввоз продукции)\"", true, true},
    {"BUTTON_BRUTTO_NETTO_IN", "Разрешить кнопку \"Замер Брутто и расчет Нетто (Ввоз продукции)\"", false, false},
    {"BUTTON_BRUTTO_OUT", "Разрешить кнопку \"Замер Брутто (Вывоз продукции)\"", false, false},
    {"BUTTON_BRUTTO_NETTO_OUT", "Разрешить кнопку \"Замер Брутто и расчет Нетто (Вывоз продукции)\"", true, true},
    {"BUTTON_TARA", "Разрешить кнопку \"Замер Тары автомобиля\"", true, true},
    {"BUTTON_TARA_NETTO", "Разрешить кнопку \"Замер Тары и расчет Нетто\"", true, true},
    {"TTN", "Разрешить заполнять и печатать ТТН", true, true},
    {"CHANGE_TS", "Разрешать менять автомобиль и прицеп (в ТТН)", false, false},
    {"CHANGE_REAL_NETTO", "Разрешать менять Нетто без засора (в ТТН)", false, false},
    {"CHANGE_CARGO", "Разрешать менять параметры продукции (в ТТН)", true, true},
    {"CHANGE_CARGO_TARA_NETTO", "Разрешать менять параметры продукции при \"Замер Тара и расчет Нетто\"", true, true},
    {"ADD_CARGO_DANGER", "Разрешать добавлять класс опасности", true, true},
    {"EDIT_CARGO_DANGER", "Разрешать редактировать класс опасности", true, true},
    {"DEL_CARGO_DANGER", "Разрешать удалять класс опасности", false, false},
    {"CHANGE_DANGER", "Разрешать менять класс опасности (в ТТН)", true, true},
    {"CHANGE_VALUME", "Разрешать менять объём (в ТТН)", true, true},
    {"REPORT", "Генератор Отчетов", false, true},
    }};
    return g;
}

int GrantParent(int index)
{
    // Indexes 2 to 35 hang under node 1. Every other value, including 0, 1, 36 and anything out of
    // range, gets -1, meaning top level. Example: index 20 returns 1; index 36 returns -1.
    return index >= 2 && index <= 35 ? 1 : -1;
}

QString ChecksToGrants(const TGrantChecks& checks)
{
    TSettingsWriter w;
    for (int i = 0; i < kGrantCount; ++i)
        w.add(QString::fromLatin1(Grants()[i].key), checks[i] ? QStringLiteral("YES") : QStringLiteral("NO"));
    return w.text();
}

TGrantChecks GrantsToChecks(const QStringList& lines)
{
    TGrantChecks c{};
    for (int i = 0; i < kGrantCount; ++i)
        c[i] = IsRightYes(lines, QString::fromLatin1(Grants()[i].key));
    return c;
}

QString FirstRunGrantsText()
{
    TGrantChecks c{};
    for (int i = 0; i < kGrantCount; ++i)
        c[i] = Grants()[i].firstRun;
    // chopped(2) drops the two characters of the final CR LF, so the text ends on the last
    // KEY=value.
    return ChecksToGrants(c).chopped(2);
}

TGrantChecks NewUserChecks()
{
    TGrantChecks c{};
    for (int i = 0; i < kGrantCount; ++i)
        c[i] = Grants()[i].newUser;
    return c;
}

QString GrantAdm(const QString& grants)
{
    QStringList lines = SplitSettingsText(grants);
    bool found = false;
    for (QString& line : lines) {
        const int eq = line.indexOf(u'=');
        // Only the first line whose part before '=' is ADM, in any case, is replaced. A later
        // duplicate ADM line stays as it was, and a line without '=' is never matched.
        if (!found && eq >= 0 && line.left(eq).compare(QLatin1String("ADM"), Qt::CaseInsensitive) == 0) {
            line = QStringLiteral("ADM=YES");
            found = true;
        }
    }
    if (!found)
        lines << QStringLiteral("ADM=YES");
    // Whatever line breaks the input used, the lines come back joined with CR LF and with no break
    // after the last one.
    return lines.join(QStringLiteral("\r\n"));
}
