/*
 * Holds the fixed tables behind a workstation's devices. kCodes gives each HARDWARE_TYPE code its
 * three display texts and whether the device is reached over the network. keys() lists every
 * settings key of every code, and tabs() gives each code's tab heading and instructions. The
 * lookup functions index or filter these tables by code. DeviceKeys keeps table order, which is
 * the writing order, and DeviceKeysReadOrder reorders it for two codes. The remaining helpers turn
 * COMM and HARDWARE_TYPE values into grid texts and draw unused negative COMM numbers for network
 * devices.
 */
#include "administrator/ComConfigU.h"

#include <QRandomGenerator>
#include <QVariant>

namespace {

// The array index is the device code, so the entries must stay in code order; only codes 10, 13,
// 14 and 15 are networked. The array is sized by kDeviceCodeCount, so a seventeenth initializer
// fails to compile. The three texts of one entry are not always equal: code 0 and code 11 differ
// between item and listText, and code 7's tab text differs from the other two. A lookup by text
// must therefore use the field the text was shown from.
const TDeviceCode kCodes[kDeviceCodeCount] = {
    {"Модуль весов БУ-7150-М (1,2,3)", "Модуль весов БУ-7150-М(1,2,3)", "Модуль весов БУ-7150-М", false},
    {"Модуль весов WE2110", "Модуль весов WE2110", "Модуль весов WE2110", false},
    {"Модуль весов CAS CI-XXXX", "Модуль весов CAS CI-XXXX", "Модуль весов CAS CI-XXXX", false},
    {"Модуль весов Микросим 0601-Б", "Модуль весов Микросим 0601-Б", "Модуль весов Микросим 0601-Б", false},
    {"Модуль весов Драло-Измеритель БУ 7150", "Модуль весов Драло-Измеритель БУ 7150", "Модуль весов Драло-Измеритель БУ 7150", false},
    {"Модуль весов Flintec FT-XX", "Модуль весов Flintec FT-XX", "Модуль весов Flintec FT-XX", false},
    {"Модуль весов RiceLake 520-XX", "Модуль весов RiceLake 520-XX", "Модуль весов RiceLake 520-XX", false},
    {"Модуль весов A12E", "Модуль весов A12E", "Модуль весов  A12E", false},
    {"Модуль весов Ритенвес P4 AC", "Модуль весов Ритенвес P4 AC", "Модуль весов Ритенвес P4 AC", false},
    {"Модуль весов Земик А9", "Модуль весов Земик А9", "Модуль весов Земик А9", false},
    {"Сервер Vortag 4.0", "Сервер Vortag 4.0", "Сервер Vortag", true},
    {"Табло на контроллерах LEDsi-SP01", "Табло на контроллерах LedSii-SP01", "Табло на контроллерах LEDsi-SP01", false},
    {"Табло на контроллерах Led Controller 2.0 (через COM)", "Табло на контроллерах Led Controller 2.0 (через COM)", "Табло на контроллерах Led Controller 2.0 (через COM)", false},
    {"Модуль весов CAS CI (через TCP)", "Модуль весов CAS CI (через TCP)", "Модуль весов CAS CI (через TCP)", true},
    {"Модуль весов A12E (через TCP)", "Модуль весов A12E (через TCP)", "Модуль весов A12E (через TCP)", true},
    {"Табло на контроллерах Led Controller 2.0 (через TCP)", "Табло на контроллерах Led Controller 2.0 (через TCP)", "Табло на контроллерах Led Controller 2.0 (через TCP)", true},
};

// The vector is built once, on first call, as a function-local static, so the pointers DeviceKeys
// hands out stay valid until the program ends. Rows are grouped by code in ascending order, and
// within a code they are listed in the order the dialog writes them; moving a row changes that
// order for every reader. Each row gives: code, key, kind, caption, min, max, step, hint, value of
// a new device, rule for a missing value, that rule's number and the choices.
const std::vector<TComKey>& keys()
{
    static const std::vector<TComKey> k = {
    {0, "BU7140MX_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от блока весов (секунд) :", 0, 600, 1, "мин. время=1 (0 - откл.), макс. время=600", "5", TMissing::Strict, 0, {}},
    {0, "BU7140MX_INTERVAL_WEIGHT", TComKeyKind::Spin, "Период запроса веса у блока весов (миллисекунд) :", 0, 2000, 500, "мин. = 0 (0 - запрос отключен), макс. = 2000", "0", TMissing::Strict, 0, {}},
    {0, "BU7150MX_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "0", TMissing::Unchecked, 0, {}},
    {0, "BU7140MX_ARRAY_COUNT", TComKeyKind::Spin, "Сохранять количество последних значений веса (шт.) :", 2, 10, 1, "мин. = 2, макс. = 10", "4", TMissing::Strict, 0, {}},
    {0, "BU7140MX_DIFFERENCE", TComKeyKind::Spin, "Движение - когда разница между макс и мин значением превышает (кг) :", 50, 1000, 50, "мин. = 50 кг, макс. = 1000 кг", "150", TMissing::Strict, 0, {}},
    {0, "BU7140MX_FLOAT", TComKeyKind::Spin, "Количество цифр после запятой отображаемых весовым блоком :", 1, 3, 1, "Количество цифр после запятой отображаемых весовым блоком", "2", TMissing::Strict, 0, {}},
    {1, "WE2110_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от БУ весов (секунд) :", 0, 600, 1, "мин. время=1 (0 - откл.), макс. время=600", "3", TMissing::Strict, 0, {}},
    {1, "WE2110_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "1", TMissing::Checked, 1, {}},
    {1, "WE2110_ST_CHR", TComKeyKind::Spin, "Первый символ в начале автом. посылки (меню [SEriAL] => [AUt.OPt] => [St.Chr]) :", 0, 31, 1, "десятичный номер ASCII символа (0 - не посылать)", "2", TMissing::Strict, 0, {}},
    {1, "WE2110_END_CH1", TComKeyKind::Spin, "Первый символ в конце автом. посылки (меню [SEriAL] => [AUt.OPt] => [End.ch1]) :", 1, 31, 1, "десятичный номер ASCII символа", "3", TMissing::Strict, 0, {}},
    {1, "WE2110_END_CH2", TComKeyKind::Spin, "Второй символ в конце автом. посылки (меню [SEriAL] => [AUt.OPt] => [End.ch2]) :", 0, 31, 1, "десятичный номер ASCII символа (0 - не посылать)", "0", TMissing::Strict, 0, {}},
    {2, "CAS_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от БУ весов (секунд) :", 0, 600, 1, "мин. время=1 (0 - откл.), макс. время=600", "3", TMissing::Strict, 0, {}},
    {2, "CAS_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "1", TMissing::Checked, 1, {}},
    {2, "CAS_ED", TComKeyKind::List, "Прибор отображает вес в:", 0, 0, 1, "", "0", TMissing::Number, 0, {"килограммах", "тоннах"}},
    {3, "MICROSIM_0601_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от прибора весов (секунд) :", 0, 600, 1, "мин. время=1 (0 - откл.), макс. время=600", "3", TMissing::Strict, 0, {}},
    {3, "MICROSIM_0601_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "1", TMissing::Checked, 1, {}},
    {3, "MICROSIM_0601_BAUD_RATE", TComKeyKind::List, "Скорость обмена данными (бит/с) (смотри настройку PE.0) :", 0, 0, 1, "", "3", TMissing::Strict, 0, {"1200", "2400", "4800", "9600", "14400", "19200", "38400"}},
    {4, "DRALO_BU7150_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от блока весов (секунд) :", 0, 600, 1, "мин. время=1 (0 - откл.), макс. время=600", "3", TMissing::Strict, 0, {}},
    {4, "DRALO_BU7150_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "0", TMissing::Unchecked, 0, {}},
    {4, "DRALO_BU7150_ARRAY_COUNT", TComKeyKind::Spin, "Сохранять количество последних значений веса (шт.) :", 2, 10, 1, "мин. = 2, макс. = 10", "4", TMissing::Strict, 0, {}},
    {4, "DRALO_BU7150_DIFFERENCE", TComKeyKind::Spin, "Движение - когда разница между макс и мин значением превышает (кг) :", 50, 1000, 50, "мин. = 50 кг, макс. = 1000 кг", "150", TMissing::Strict, 0, {}},
    {4, "DRALO_BU7150_FLOAT", TComKeyKind::Spin, "Количество цифр после запятой отображаемых весовым блоком :", 1, 3, 1, "Количество цифр после запятой отображаемых весовым блоком", "2", TMissing::Strict, 0, {}},
    {5, "FLINTEC_FT_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от БУ весов (секунд) :", 0, 600, 1, "мин. время=1 (0 - откл.), макс. время=600", "3", TMissing::Number, 3, {}},
    {5, "FLINTEC_FT_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "1", TMissing::Checked, 1, {}},
    {5, "FLINTEC_FT_ED", TComKeyKind::List, "Прибор отображает вес в:", 0, 0, 1, "", "0", TMissing::Number, 0, {"килограммах", "тоннах"}},
    {6, "RICELAKE_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от БУ весов (секунд) :", 0, 600, 1, "мин. время=1 (0 - откл.), макс. время=600", "3", TMissing::Number, 3, {}},
    {6, "RICELAKE_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "1", TMissing::Checked, 1, {}},
    {7, "A12E_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от БУ весов (секунд) :", 0, 600, 1, "мин. время=1 (0 - откл.), макс. время=600", "2", TMissing::Strict, 0, {}},
    {7, "A12E_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "0", TMissing::Unchecked, 0, {}},
    {7, "A12E_ARRAY_COUNT", TComKeyKind::Spin, "Сохранять количество последних значений веса (шт.) :", 2, 50, 1, "мин. = 2, макс. = 50", "5", TMissing::Strict, 0, {}},
    {7, "A12E_DIFFERENCE", TComKeyKind::Spin, "Движение - когда разница между макс и мин значением превышает (кг) :", 5, 100, 5, "мин. = 50 кг, макс. = 1000 кг", "40", TMissing::Strict, 0, {}},
    {7, "A12E_BAUD_RATE", TComKeyKind::List, "Скорость :", 0, 0, 1, "", "3", TMissing::Number, 3, {"1200", "2400", "4800", "9600", "14400", "19200", "38400"}},
    {8, "P4_AC_TERMINAL", TComKeyKind::Spin, "Терминал : ", 1, 255, 1, "1 - 255", "1", TMissing::Number, 1, {}},
    {8, "P4_AC_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "0", TMissing::Unchecked, 0, {}},
    {8, "P4_AC_ARRAY_COUNT", TComKeyKind::Spin, "Анализировать количество последних значений веса (шт.) :", 10, 50, 1, "мин. = 10, макс. = 50", "30", TMissing::Number, 5, {}},
    {8, "P4_AC_DIFFERENCE", TComKeyKind::Spin, "Движение - когда разница между макс и мин значением превышает (кг) :", 20, 100, 20, "мин. = 20 кг, макс. = 100 кг", "20", TMissing::Number, 100, {}},
    {9, "A9_TIME_OUT", TComKeyKind::Spin, "Тайм-аут приема информации от БУ весов (секунд) :", 1, 5, 1, "мин. время=1, макс. время=5", "2", TMissing::Strict, 0, {}},
    {9, "A9_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "0", TMissing::Unchecked, 0, {}},
    {9, "A9_ARRAY_COUNT", TComKeyKind::Spin, "Сохранять количество последних значений веса (шт.) :", 2, 50, 1, "мин. = 2, макс. = 50", "20", TMissing::Strict, 0, {}},
    {9, "A9_DIFFERENCE", TComKeyKind::Spin, "Движение - когда разница между макс и мин значением превышает (кг) :", 5, 100, 5, "мин. = 50 кг, макс. = 200 кг", "20", TMissing::Strict, 0, {}},
    {9, "A9_BAUD_RATE", TComKeyKind::List, "Скорость :", 0, 0, 1, "", "3", TMissing::Number, 2, {"1200", "2400", "4800", "9600"}},
    {10, "VORTAG_MOTION", TComKeyKind::Flag, "Запретить снятие показаний с весов при движение на платформе", 0, 0, 1, "", "1", TMissing::Checked, 1, {}},
    {10, "VORTAG_PORT", TComKeyKind::Spin, "TCP порт который открыл Vortag : ", 1, 65535, 1, "Диапазон 1 ... 65535", "8810", TMissing::Number, 8810, {}},
    {10, "VORTAG_IP", TComKeyKind::Address, "IP адрес компьютера на котором установлен Vortag :", 0, 0, 1, "", "127.0.0.1", TMissing::Unchanged, 0, {}},
    {11, "LED_SI_ADR1", TComKeyKind::Spin, "Адрес контроллера # 1 :", 0, 31, 1, "Адрес табло, установленный на DIP-переключателе контроллера\nот 0 до 31", "1", TMissing::Number, 1, {}},
    {11, "LED_SI_ADR2", TComKeyKind::Spin, "Адрес контроллера # 2 :", 0, 31, 1, "Адрес табло, установленный на DIP-переключателе контроллера\nот 0 до 31", "2", TMissing::Number, 2, {}},
    {11, "LED_SI_INTERVAL", TComKeyKind::Spin, "Интервал между посылками на каждый контроллер (мсек) :", 100, 2000, 10, "Интервал  ( миллисек. ), через который посылать информацию на табло", "850", TMissing::Number, 850, {}},
    {11, "LED_SI_TWO_HUB12", TComKeyKind::Radio, " Разъёмы HUB12 в обоих контроллерах ", 0, 0, 1, "", "1", TMissing::Number, 1, {"Задействован один разъёма HUB12", "Задействованы два разъёма HUB12"}},
    {12, "LED_CONTROLLER_20_INTERVAL", TComKeyKind::Spin, "Интервал между посылками (мсек) :", 100, 2000, 10, "Интервал  ( миллисек. ), через который посылать информацию на табло", "500", TMissing::Number, 500, {}},
    {12, "LED_CONTROLLER_20_BAUDRATE", TComKeyKind::Radio, " Скорость COM порта ", 0, 0, 1, "", "1", TMissing::Number, 1, {"9600 бод", "19200 бод"}},
    {12, "LED_CONTROLLER_20_PANELS", TComKeyKind::Spin, "Количество Led-панелей в одном выносном табло : ", 1, 1, 1, "", "1", TMissing::Number, 1, {}},
    {13, "CAS_CI_TCP_MOTION", TComKeyKind::Flag, "Запретить снятие показаний при нестабильности веса", 0, 0, 1, "", "1", TMissing::Checked, 1, {}},
    {13, "CAS_CI_TCP_PORT", TComKeyKind::Spin, "Порт прибора USR-TCP232-302  :", 1, 65535, 1, "Диапазон 1 ... 65535", "8234", TMissing::Number, 8234, {}},
    {13, "CAS_CI_TCP_IP", TComKeyKind::Address, "IP адрес прибора USR-TCP232-302  :", 0, 0, 1, "", "", TMissing::Unchanged, 0, {}},
    {13, "CAS_CI_TCP_CMD", TComKeyKind::Radio, " Выходной режим (COM1) ", 0, 0, 1, "", "0", TMissing::Number, 0, {"Командный режим (функция F33 = 4)", "Непрерывная передача (функция F33 = 1)"}},
    {14, "A12E_TCP_PORT", TComKeyKind::Spin, "Порт прибора USR-TCP232-302  :", 1, 65535, 1, "Диапазон 1 ... 65535", "8234", TMissing::Number, 8234, {}},
    {14, "A12E_TCP_IP", TComKeyKind::Address, "IP адрес прибора USR-TCP232-302  :", 0, 0, 1, "", "", TMissing::Unchanged, 0, {}},
    {14, "A12E_TCP_CMD", TComKeyKind::Radio, " Режим передачи данных по каналу R232 ", 0, 0, 1, "", "0", TMissing::Number, 0, {"Командный режим (параметр P5 = 4)", "Непрерывная передача (параметр P5 = 2)"}},
    {15, "LED_TABLO_TCP_PORT", TComKeyKind::Spin, "Порт прибора USR-TCP232-302  :", 1, 65535, 1, "Диапазон 1 ... 65535", "8234", TMissing::Number, 8234, {}},
    {15, "LED_TABLO_TCP_IP", TComKeyKind::Address, "IP адрес прибора USR-TCP232-302  :", 0, 0, 1, "", "", TMissing::Unchanged, 0, {}},
    {15, "LED_TABLO_TCP_INTERVAL", TComKeyKind::Spin, "Интервал между посылками (мсек) :", 100, 2000, 10, "Интервал  ( миллисек. ), через который посылать информацию на табло", "500", TMissing::Number, 500, {}},
    {15, "LED_TABLO_TCP_PANELS", TComKeyKind::Spin, "Количество Led-панелей в одном выносном табло : ", 1, 1, 1, "", "1", TMissing::Number, 1, {}},
    };
    return k;
}

// One entry per code, 0 to 15 in order, also a function-local static. An empty string in lines is
// a blank line between instruction lines, and several codes have no lines at all. Example: code 2
// has a heading and five lines, the second of them empty.
const std::vector<TDeviceTabText>& tabs()
{
    static const std::vector<TDeviceTabText> t = {
    {0, "Настройки для модуля весов БУ-7150-М1, М2, М3 в статическом режиме", {}},
    {1, "Настройки для модуля весов WE2110", {"Для того, чтобы комплекс \"Korvanto\" мог работать с модулем весов WE2110, необходимо запрограммировать WE2110 следующим образом (для входа в меню нажмите и удерживайте 2 секунды кнопку Gross/Net):", "", "1. меню [SEriAL] => подменю [SEr1] => значение \"Auto.Lo\"", "2. меню [SEriAL] => подменю [AUt.OPt] => подменю [tYPE] => значение \"Auto.B\""}},
    {2, "Настройки для модуля весов CAS CI-6XXX (5XXX, 2XXX, 8XXX)", {"Для работы прибора по интерфейсу RS-232 необходимо выставить следующие настройки:", "", "Функция F32 (скорость обмена с ПЭВМ через СОМ1 прибора) = 4 - 9600 бод", "Функция F33 (режим обмена с ПЭВМ через СОМ1 прибора) = 1 - непрерывная передача данных на компьютер", "Функция F50 (скорость опроса АЦП (раз/cек.)) = 0 - 10 раз/сек."}},
    {3, "Настройки для модуля весов Микросим 0601-Б", {"Для того, чтобы комплекс \"Korvanto\" мог работать с модулем весов Микросим 0601-Б, необходимо запрограммировать его следующим образом:", "", "Pu 6 - 1 (автоматическая выдача в порт)", "Pu C - 0 (чтобы не отключался автоматически)", "", "Прибор должен находится в режиме индикации БРУТТО.", "Режим индикации \"замороженных\" показаний необходимо отключить."}},
    {4, "Настройки для модуля весов Драло-Измеритель БУ 7150", {}},
    {5, "Настройки для модуля весов Flintec FT-XX", {"Для работы прибора по интерфейсу RS-232 необходимо выставить следующие настройки:", "", "[00-] Серийный интерфейс 1 (стандарт)", "[000 Х] Data Format - 1=непрерывный режим", "[001 Х] Baud rate - 3=9600", "[002 Х] Handshake - 0=нет", "[004 Х] Data length and parity - 0=8 bit, no parity"}},
    {6, "Настройки для модуля весов RiceLake 520-XX", {"Для работы прибора по интерфейсу RS-232 необходимо выставить следующие настройки:", "", "Baud rate = 9600", "Data length and parity = 8 bit, no parity"}},
    {7, "Настройки для модуля весов A12E", {"Для работы прибора по интерфейсу RS-232 необходимо выставить следующие настройки:", "", "Параметр P3 (Скорость передачи по каналу связи R232) = 1 - 9600 бод", "Параметр P4 (Тип передачи данных по R232) = 2 - передача веса брутто", "Параметр P5 (Режим передачи данных по каналу R232) = 2 - непрерывная передача"}},
    {8, "Настройки для модуля весов P4 AC", {"Номер терминала можно изменить через меню (пункт меню настроек \"Терминал\")."}},
    {9, "Настройки для модуля весов Земик А9", {"Для работы прибора c ПО необходимо выставить режим постоянной передачи."}},
    {10, "Настройки для Сервера Vortag 4.0", {}},
    {11, "Настройка контроллеров LEDsi-SP01 для выносных табло", {}},
    {12, "Настройка контроллеров Led Controller 2.0 для выносных табло", {}},
    {13, "Настройки для модуля весов CAS CI (через TCP)", {"Функция F32 (скорость обмена с ПЭВМ через СОМ1 прибора) = 4 - 9600 бод", "Функция F50 (скорость опроса АЦП (раз/cек.)) = 0 - 10 раз/сек.", "* В командном режиме появляется возможность обнуление индикатора из АРМа."}},
    {14, "Настройки для модуля весов A12E (через TCP)", {"Для работы прибора по интерфейсу RS-232 необходимо выставить следующие настройки:", "", "Параметр P3 (Скорость передачи по каналу связи R232) = 1 - 9600 бод", "Параметр P4 (Тип передачи данных по R232) = 2 - передача веса брутто", "* В командном режиме появляется возможность обнуление индикатора из АРМа."}},
    {15, "Настройка контроллеров Led Controller 2.0 для выносных табло (через TCP)", {}},
    };
    return t;
}

} // namespace

const TDeviceCode* DeviceCode(int code)
{
    // Bounds check against kDeviceCodeCount: DeviceCode(15) gives the last entry, while
    // DeviceCode(16) or DeviceCode(-1) gives nullptr.
    return code >= 0 && code < kDeviceCodeCount ? &kCodes[code] : nullptr;
}

std::vector<const TComKey*> DeviceKeys(int code)
{
    // A linear scan of the whole table that keeps table order; an unknown code yields an empty
    // vector. The pointers point into the static table, so callers must not free them.
    std::vector<const TComKey*> out;
    for (const TComKey& k : keys())
        if (k.code == code)
            out.push_back(&k);
    return out;
}

std::vector<const TComKey*> DeviceKeysReadOrder(int code)
{
    std::vector<const TComKey*> k = DeviceKeys(code);
    // Микросим: motion, time-out, speed; Led Controller 2.0: interval, panels, speed
    if (code == 3 && k.size() == 3)
        return {k[1], k[0], k[2]};
    // Code 12 writes interval, speed, panels; indices 0, 2, 1 swap the last two.
    if (code == 12 && k.size() == 3)
        return {k[0], k[2], k[1]};
    return k;
}

const TDeviceTabText& DeviceTabText(int code)
{
    for (const TDeviceTabText& t : tabs())
        if (t.code == code)
            return t;
    // An unknown code gets a shared empty entry with code -1 instead of a dangling reference, so
    // callers can test code or read heading and lines without a null check.
    static const TDeviceTabText none{-1, "", {}};
    return none;
}

bool HasSoftwareMotion(int code)
{
    // These five codes list MOTION directly before ARRAY_COUNT and DIFFERENCE in the key table.
    // The other codes that have a motion key have no such pair after it.
    return code == 0 || code == 4 || code == 7 || code == 8 || code == 9;
}

QString CommText(const QVariant& comm)
{
    // Null, invalid and values below 1 give an empty cell, so network devices, whose COMM is
    // negative, show no port. Example: 3 gives COM3, while -17 and 0 give an empty string.
    if (comm.isNull() || !comm.isValid() || comm.toInt() < 1)
        return {};
    // QString::number writes no leading zeros, so 10 becomes COM10.
    return QStringLiteral("COM") + QString::number(comm.toInt());
}

QString HardwareTypeText(const QVariant& code)
{
    // The isNull test makes an empty database cell give an empty text whatever it converts to. A
    // text "13" selects code 13's listText, while "x" or 16 give an empty string.
    bool ok = false;
    const int c = code.toInt(&ok);
    const TDeviceCode* d = ok && !code.isNull() ? DeviceCode(c) : nullptr;
    return d ? QString::fromUtf8(d->listText) : QString();
}

int DrawNetworkComm(const QList<int>& used)
{
    for (;;) {
        // bounded(1, 65535) returns 1 to 65534, so the negated number lies in -1 to -65534 and
        // never matches a port that CommText shows. The draw repeats until it misses every entry
        // of used.
        const int n = -int(QRandomGenerator::global()->bounded(1, 65535));
        if (!used.contains(n))
            return n;
    }
}
