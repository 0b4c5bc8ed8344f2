/*
 * Forwards a test's job-title file path to the staff dialog's static setting.
 */
#include "DictFixture.h"

#include "dictionaries/AddEdtDriverU.h"

namespace dicttest {

void DictTest::SetWorkStatusFile(const QString& path)
{
    TfrmAddEditDriver::SetWorkStatusPath(path);
}

} // namespace dicttest
