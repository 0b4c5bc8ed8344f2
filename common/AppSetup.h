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

// After this, the first of those signals calls onTerminate once in the UI
// thread (through the event loop; the signal handler only writes a byte to
// a socket). Before it runs, the program is marked ending
// (ui::setProgramEnding): every open box, dialog and wait ends, none opens
// any more. The handler ends the program as its own close does, without
// asking; during start-up it frees nothing that the start-up's code, still
// on the stack below it, goes on to use.
void InstallTerminationHandler(std::function<void()> onTerminate);

// A termination's first step in a main window: every open modal dialog (a
// question, a start-up dialog) ends as if cancelled and none opens any more.
void CancelActiveModal();

// A termination's second step, once the event loop runs: every event loop
// ends, the nested ones first, so that the handlers they ran in unwind; the
// program's main closes its window after its loop. Nothing is freed here.
void EndEventLoops();

// A main window's close event: a window already closed goes at once;
// otherwise its question decides, and its closing runs before it goes.
void HandleMainWindowClose(QCloseEvent* event, bool closed, const std::function<bool()>& query,
                           const std::function<void()>& formClose);
