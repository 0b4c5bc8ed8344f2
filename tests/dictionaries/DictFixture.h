#pragma once
// A fresh database (with a workstation and an operator for the weighings
// a test makes), the operator's rights holding every dictionary right, a
// settings file in a temporary folder; every message box and dialog answered
// by the test.
#include "common/ProgramSettings.h"
#include "common/SharedRecords.h"
#include "dictionaries/DictContext.h"
#include "dictionaries/DictListU.h"
#include "support/MessageRecorder.h"
#include "db/DbFixture.h"
#include "support/TempDatabase.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace dicttest {

inline QString u(const char* s) { return QString::fromUtf8(s); }

inline const QStringList& allRights()
{
    static const QStringList r = {"ADD_CARGO=YES",   "EDIT_CARGO=YES",   "DEL_CARGO=YES",  "ADD_TRANS=YES",
                                  "EDIT_TRANS=YES",  "DEL_TRANS=YES",    "ADD_PAYMENT=YES", "EDIT_PAYMENT=YES",
                                  "DEL_PAYMENT=YES", "ADD_CARGO_DANGER=YES", "EDIT_CARGO_DANGER=YES",
                                  "DEL_CARGO_DANGER=YES", "ADD_ORG=YES", "EDIT_ORG=YES", "DEL_ORG=YES",
                                  "ADD_DRIVER=YES", "EDIT_DRIVER=YES", "DEL_DRIVER=YES"};
    return r;
}

class DictTest : public dbtest::DbFixture {
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        setProgramIniPath(dir_.filePath("Arm.ini"));
        DictContext().Database = [this] { return db.db(); };
        DictContext().MassaPattern = [] { return QStringLiteral("0.00 т"); };
        DictContext().RecognisedPlate = nullptr;
        UserInfo = RUserInfo();
        UserInfo.Grants = allRights();
        ProgramInfo = RProgramInfo();
        boxes_ = std::make_unique<MessageRecorder>();
        dialogs_ = std::make_unique<DialogDriver>();
    }
    void TearDown() override
    {
        dialogs_.reset();
        boxes_.reset();
        DictContext() = TDictContext();
        setProgramIniPath(QString());
    }

    // Types into a widget as the operator does, a key press per character
    // (QTest's own typing knows Latin keys only).
    static void type(QWidget* w, const QString& text)
    {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(w, &release);
        }
    }
    static void key(QWidget* w, Qt::Key k) { QTest::keyClick(w, k); }

    QTemporaryDir dir_;
    std::unique_ptr<MessageRecorder> boxes_;
    std::unique_ptr<DialogDriver> dialogs_;
};

} // namespace dicttest
