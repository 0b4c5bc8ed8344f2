#pragma once
// Where a weighing's photo is: the report generator's photo folder and the
// snapshot's AUTO_NUMBER, the 15 digits "yymmddhhnnsszzz" of its time.
#include <QString>

// True for exactly 15 decimal digits.
bool IsPhotoNumber(const QString& autoNumber);
// folder + AUTO_NUMBER + ".jpg"; empty for any other AUTO_NUMBER, so that a
// row can never name a file outside the photo folder.
QString PhotoFileName(const QString& dirFoto, const QString& autoNumber);
