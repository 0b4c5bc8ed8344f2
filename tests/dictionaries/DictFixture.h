#pragma once
// A fresh database, an operator holding every dictionary right, a settings
// file and a job-title file in a temporary folder; every message box and
// dialog answered by the test.
#include "common/ProgramSettings.h"
#include "common/SharedRecords.h"
#include "dictionaries/DictContext.h"
#include "dictionaries/DictListU.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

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

class DictTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setProgramIniPath(dir_.filePath("Arm.ini"));
        workStatusPath_ = dir_.filePath("WorkStatus.txt");
        SetWorkStatusFile(workStatusPath_);
        DictContext().Database = [this] { return db_.db(); };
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
        SetWorkStatusFile(QString());
        setProgramIniPath(QString());
    }

    static void SetWorkStatusFile(const QString& path);

    // Types into a widget as the operator does.
    static void type(QWidget* w, const QString& text) { QTest::keyClicks(w, text); }
    static void key(QWidget* w, Qt::Key k) { QTest::keyClick(w, k); }

    // Opens a list modally (through the dialog seam) and runs the steps in it;
    // returns the list's result.
    template <class List>
    int drive(List& list, std::function<void(List&)> steps)
    {
        dialogs_->then([&](QDialog&) {
            steps(list);
            return list.result();
        });
        return ui::execDialog(list);
    }

    QTemporaryDir dir_;
    TempDatabase db_;
    QString workStatusPath_;
    std::unique_ptr<MessageRecorder> boxes_;
    std::unique_ptr<DialogDriver> dialogs_;
};

} // namespace dicttest
