#pragma once
// Masses and amounts in Russian words, for the printed coupons and waybills.
// Every word is followed by one space; the callers add the unit words.
//
// Both routines round first to what the document shows in figures (a mass
// to hundredths of a tonne, money to whole kopecks, halves away from zero),
// so the words never say less than the figures: 0.999 t is "одна ,00", not
// "ноль ,00", and 0.9999 roubles is "один", not nothing.
#include <QString>
#include <QtGlobal>

// Group kinds of the three-digit groups.
enum TWordsGroup { wgUnits = 1, wgThousands = 2, wgMillions = 3, wgBillions = 4 };

// One group (0 to 999) in the feminine of the tonnes, with its group word.
QString TonnGroupToWords(int n, int kind);
// One group in the masculine, the thousands in the feminine.
QString MoneyGroupToWords(int n, int kind);
// ",NN": the two digits of the hundredths of a mass already rounded.
QString TonnFractionToWords(int hundredths);

// Whole tonnes in words ("ноль " below one tonne), then "," and the two
// digits of the hundredths: 25.48 gives "двадцать пять ,48".
QString TonnToString(double massa);
// The whole part of an amount scaled by 10000 (value × 10000 rounded), in
// words; empty when the whole part is 0: 12345600 gives "одна тысяча двести
// тридцать четыре ".
QString MoneyToString(qint64 amount);

// value × 10000 rounded, halves away from zero: what MoneyToString takes.
qint64 MoneyScaled(double value);

// An amount rounded to whole kopecks, split into roubles and kopecks.
struct TMoneyParts {
    qint64 Rubles = 0;
    int Kopecks = 0; // 0 to 99
    bool Negative = false;
};
TMoneyParts SplitMoney(double value);
// The two kopeck digits of an amount rounded to whole kopecks ("05").
QString KopecksText(double value);
