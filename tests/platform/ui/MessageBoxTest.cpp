// The seam of message boxes and dialogs: what a responder is told, the real
// box's title, and the file dialogs as they open.
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFont>
#include <QLibraryInfo>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <gtest/gtest.h>

namespace {
QString u(const char* s) { return QString::fromUtf8(s); }

struct Shown {
    QString handleTitle; // the title handed to the window system
    QString text;
};

// Shows a real box and answers it with its default button once it is up.
Shown showReal(const QString& caption)
{
    Shown seen;
    std::function<void()> answer = [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->windowHandle()) {
            QTimer::singleShot(0, answer);
            return;
        }
        seen = {box->windowHandle()->title(), box->text()};
        box->defaultButton()->click();
    };
    QTimer::singleShot(0, answer);
    EXPECT_EQ(ui::showMessage(u("Текст"), caption, ui::Icon::Warning, ui::Yes | ui::No, ui::No), ui::No);
    return seen;
}
} // namespace

// A caption reaches the window as given: an empty one stays empty to the eye
// (the window system would put the program's name into an empty title), a
// given one gets nothing appended; the responder is told the caption itself.
TEST(MessageBox, TheCaptionIsTheTitleAsGivenAndAnEmptyOneStaysEmpty)
{
    const char* captions[] = {"", "Весовая №1"};
    for (const char* c : captions) {
        SCOPED_TRACE(c);
        const QString caption = u(c);
        const Shown real = showReal(caption);
        EXPECT_EQ(real.text, u("Текст"));
        if (caption.isEmpty()) {
            EXPECT_FALSE(real.handleTitle.isEmpty()) << "an empty title gets the program's name";
            EXPECT_TRUE(real.handleTitle.trimmed().isEmpty()) << real.handleTitle.toStdString();
        } else {
            EXPECT_EQ(real.handleTitle, caption);
        }

        std::vector<ui::MessageCall> calls;
        ui::setMessageResponder([&](const ui::MessageCall& m) {
            calls.push_back(m);
            return int(ui::Ok);
        });
        ui::showMessage(u("Текст"), caption, ui::Icon::Information);
        ui::setMessageResponder({});
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].caption, caption);
    }
}

// The side bar of a file dialog shows its places whole ("Компьютер", not
// "Компью…"), also when Qt brings back a narrower one from an earlier run.
TEST(FileDialog, TheSideBarShowsItsPlacesWhole)
{
    QTranslator qt; // Qt's Russian texts, as the programs load them
    ASSERT_TRUE(qt.load(QLocale(QLocale::Russian, QLocale::Russia), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
    QCoreApplication::installTranslator(&qt);
    QTemporaryDir dir;
    QFileDialog dialog(nullptr, u("Экспорт в PDF"), dir.path(), "PDF (*.pdf)");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFont(QFont("Liberation Sans", 9)); // the programs' face
    auto* splitter = dialog.findChild<QSplitter*>("splitter");
    auto* places = dialog.findChild<QListView*>("sidebar");
    ASSERT_TRUE(splitter && places);
    splitter->setSizes({40, 600}); // as restored from Qt's settings
    QStringList shown;
    ui::setDialogHook([&](QDialog& d) {
        QCoreApplication::processEvents();
        for (int row = 0; row < places->model()->rowCount(); ++row) {
            const QModelIndex place = places->model()->index(row, 0);
            shown << place.data().toString();
            EXPECT_LE(places->sizeHintForIndex(place).width(), places->viewport()->width()) << shown.last().toStdString();
        }
        if (const char* shots = std::getenv("DOC_SHOTS"))
            d.grab().save(QString::fromLocal8Bit(shots) + "/file-dialog.png");
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(ui::execDialog(dialog), int(QDialog::Rejected));
    ui::setDialogHook({});
    QCoreApplication::removeTranslator(&qt);
    EXPECT_TRUE(shown.contains(u("Компьютер"))) << shown.join(", ").toStdString();
}

// The program's end (a stop signal) closes every box, dialog and wait that is
// open, nested ones too, and none opens after it: the code after each goes
// on as if it had been closed, and finds nothing more to wait for.
TEST(MessageBox, TheProgramsEndClosesWhatIsOpenAndOpensNothingMore)
{
    QDialog dialog;
    dialog.setObjectName("dialog");
    bool waited = true;
    int answer = 0;
    // a wait inside a question inside the dialog; the end comes in the wait
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [] { ui::setProgramEnding(true); });
            waited = ui::wait(60000, "test");
        });
        answer = ui::showMessage(u("Сохранить изменения?"), u("Весы"), ui::Icon::Question,
                                 ui::Yes | ui::No | ui::Cancel, ui::Yes);
    });
    EXPECT_EQ(ui::execDialog(dialog), int(QDialog::Rejected));
    EXPECT_FALSE(waited);
    EXPECT_EQ(answer, int(ui::Cancel));
    EXPECT_FALSE(dialog.isVisible());

    int asked = 0;
    ui::setMessageResponder([&](const ui::MessageCall&) {
        ++asked;
        return int(ui::Yes);
    });
    EXPECT_EQ(ui::showMessage(u("Завершить программу?"), u("Весы"), ui::Icon::Question, ui::Yes | ui::No, ui::Yes),
              int(ui::No));
    EXPECT_EQ(ui::showMessage(u("Готово."), u("Весы")), int(ui::Ok));
    EXPECT_EQ(asked, 0) << "not even a test's responder is asked";
    ui::setMessageResponder({});
    EXPECT_EQ(ui::execDialog(dialog), int(QDialog::Rejected));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(ui::wait(60000, "test"));
    ui::setProgramEnding(false);
}
