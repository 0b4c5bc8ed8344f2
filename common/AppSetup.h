#pragma once
// What every program does before its first window: Qt's own texts in
// Russian, and the end of the desktop session or a service stop (SIGTERM,
// SIGINT, SIGHUP) turned into the program's normal shutdown.
#include <functional>

class QCloseEvent;
class QCoreApplication;

// Loads Qt's Russian translation (file dialogs, input dialogs, context menus
// of text fields, standard buttons) and the file kinds its catalogue lacks.
// False when Qt's translation is not installed.
bool InstallRussianTranslator(QCoreApplication& app);

// The C library's numbers back to the C locale, which Qt has set from LANG:
// libraries that print or read numbers with printf and strtod (workbooks,
// the Firebird client) must see a decimal point under ru_RU.UTF-8 too. The
// program's own numbers take their separator from QLocale, which this
// leaves alone.
void KeepCNumbers();

// After this, each of those signals calls onTerminate once in the UI thread
// (through the event loop, never from the signal handler). The handler ends
// the program as its own close does, without asking.
void InstallTerminationHandler(std::function<void()> onTerminate);

// A termination signal's first step in a main window: the open modal dialog
// (a question, a start-up dialog) ends as if cancelled.
void CancelActiveModal();

// A main window's close event: a window already closed goes at once;
// otherwise its question decides, and its closing runs before it goes.
void HandleMainWindowClose(QCloseEvent* event, bool closed, const std::function<bool()>& query,
                           const std::function<void()>& formClose);
