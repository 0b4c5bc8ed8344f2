#pragma once
#include <QIcon>

// The programs' icon: a truck on a weighbridge, drawn rather than shipped.
QIcon ProgramIcon();
