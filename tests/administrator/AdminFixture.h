#pragma once
// Admin's data module on a fresh database (embedded engine) and an Admin.ini
// of the test's own; every box answered by a recorder.
#include "administrator/DMU.h"
#include "common/CryptLib.h"
#include "common/ProgramSettings.h"
#include "common/SettingsText.h"
#include "support/MessageRecorder.h"
#include "support/TempDatabase.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

inline QString u(const char* s) { return QString::fromUtf8(s); }

class AdminFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ini_ = dir_.filePath("Admin.ini");
        setProgramIniPath(ini_);
        dm_ = std::make_unique<TDM>(nullptr, db_.db());
    }
    void TearDown() override
    {
        dm_.reset();
        setProgramIniPath(QString());
    }
    // A text column of one row.
    QString text(const QString& sql, std::initializer_list<QVariant> params = {})
    {
        return db_.scalar(sql, params).toString();
    }
    void addOperator(int id, const QString& login, const QString& fio, const QString& grants,
                     const QString& password = QStringLiteral("pw"))
    {
        db_.exec("INSERT INTO OPERATOR (ID, LOGIN, \"PASSWORD\", FIO, GRANTS) VALUES (?, ?, ?, ?, ?)",
                 {id, login, EncryptPassword(password), fio, grants});
    }
    int addWorkstation(const QString& name, const QString& config, int type = 0)
    {
        const int id = db_.scalar("SELECT GEN_ID(GEN_PROGRAM_ID, 1) FROM RDB$DATABASE").toInt();
        db_.exec("INSERT INTO PROGRAM (ID, PROGRAM_TYPE, COMPUTER_NAME, DESCRIPTION, CONFIG) VALUES (?, ?, ?, 'd', ?)",
                 {id, type, name, config});
        return id;
    }

    QTemporaryDir dir_;
    QString ini_;
    TempDatabase db_;
    std::unique_ptr<TDM> dm_;
    MessageRecorder boxes_;
};

// The fixture with one of Admin's frames on it.
template <typename TFrame>
class FrameFixture : public AdminFixture {
protected:
    void SetUp() override
    {
        AdminFixture::SetUp();
        frame_ = std::make_unique<TFrame>(nullptr);
    }
    void TearDown() override
    {
        frame_.reset();
        AdminFixture::TearDown();
    }
    std::unique_ptr<TFrame> frame_;
};
