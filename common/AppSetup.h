#pragma once
// What every program does before its first window: Qt's own texts in
// Russian, and the end of the desktop session or a service stop (SIGTERM,
// SIGINT, SIGHUP) turned into the program's normal shutdown.
#include <functional>

class QCoreApplication;

// Loads Qt's Russian translation (file dialogs, input dialogs, context menus
// of text fields, standard buttons). False when it is not installed.
bool InstallRussianTranslator(QCoreApplication& app);

// After this, each of those signals calls onTerminate once in the UI thread
// (through the event loop, never from the signal handler). The handler ends
// the program as its own close does, without asking.
void InstallTerminationHandler(std::function<void()> onTerminate);
