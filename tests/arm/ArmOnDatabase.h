#pragma once
// The main window of workstation POST-1 with its data module connected to a
// test database; the settings file lives in the given folder.
#include "arm/DMU.h"
#include "arm/KvArmU.h"
#include "common/DBConnection.h"
#include "common/ProgramSettings.h"
#include "common/SharedRecords.h"
#include "platform/ini/IniFile.h"
#include "support/TempDatabase.h"

#include <QTemporaryDir>

#include <memory>

[[nodiscard]] inline bool OpenArmOnDatabase(const QTemporaryDir& dir, const TempDatabase& db,
                                            std::unique_ptr<TKvArm>& w)
{
    setProgramIniPath(dir.filePath("Arm.ini"));
    IniFile(dir.filePath("Arm.ini")).writeString("Computer", "Name", "POST-1");
    UserInfo = RUserInfo();
    ProgramInfo = RProgramInfo();
    w = std::make_unique<TKvArm>();
    DM = new TDM(w.get());
    TKvArm* window = w.get();
    DM->SetStatusPanel = [window](int i, const QString& t) { window->SetStatusPanel(i, t); };
    ApplyConnectionParams(DM->QZWDataBase, ConnectionParams{db.path(), "x"});
    return DM->QZWDataBase.open();
}
