#pragma once
// The workstation's pictures, drawn at run time. The main toolbar's image
// list keeps the design's numbering: 5 is the inbound and 6 the outbound
// picture, which the entry direction of the site may exchange.
#include <QIcon>

enum TArmIcon {
    icChangeUser = 0,
    icStartTime = 1,
    icCamera = 2,
    icTabloRed = 3,
    icTabloGreen = 4,
    icTruckIn = 5,
    icTruckOut = 6,
    icTabloAuto = 7,
    icZero = 8,
    icTara = 9,
    icTaraNetto = 10,
    icZeroNetto = 11,
    icBackNetto = 12,
    icTTN = 13,
    icPrint = 14,
    icPrintDoc = 15,
    icFoto = 16,
    icColumns = 17,
    icCount
};

QIcon ArmIcon(int index);
// Glyphs of the wizard's speed buttons: a loaded truck driving in (right) or out (left).
QIcon WizardGlyph(bool inbound);
