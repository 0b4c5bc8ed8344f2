#pragma once
// The main window's commands that act on something other than a dialog:
// zeroing and restoring the net of the selected net row, zeroing the
// indicators reached over TCP. (The board buttons set every board's mode
// through SetBoardsMode, devices/Boards.h.)
class QSqlDatabase;
class TKvArm;

// TBtn_ZeroNetto and TBtn_BackNetto.
void ZeroNettoClick(TKvArm& window);
void BackNettoClick(TKvArm& window);

// Zeroes a net result whose net is not 0, or restores one whose net is 0,
// through CHANGE_NETTO_VALUE, in one transaction with a fresh read of the
// row: false (and nothing written) when the row is gone or its net is no
// longer what the caller saw (zero or not). Raises EDatabaseError.
bool ChangeNettoValue(QSqlDatabase& db, int eventNettoId, bool nettoWasZero);

// tbZerro: asks, then every device that can zero its indicator is told to.
void ZeroIndicatorClick(TKvArm& window);
