/*
 * Builds the start-of-report dialog: a white explanatory label, a date edit and a time edit preset
 * from the moment passed in, and OK and Cancel buttons wired to accept and reject. The caller
 * reads the operator's pick through Chosen once the dialog is accepted; nothing here touches the
 * data module or the database, so a cancelled dialog leaves no trace.
 */
#include "arm/StartTimeU.h"

#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

TfrmStartTime::TfrmStartTime(const QDateTime& start, QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmStartTime"));
    setWindowTitle(QStringLiteral("Время и дата начала отчета"));
    // Only a title and a close button, with no minimise or maximise; the fixed-size hint together
    // with the fixed width below keeps the form at its laid-out size.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(this);
    auto* info = new QLabel(QStringLiteral("Текущий пользователь может вывести все свои события взвешиваний с выбранной даты по настоящее время."), this);
    info->setWordWrap(true);
    info->setMargin(8);
    info->setAutoFillBackground(true);
    info->setStyleSheet(QStringLiteral("QLabel { background: white; }"));
    layout->addWidget(info);

    auto* form = new QFormLayout;
    dtpDate = new QDateEdit(start.date(), this);
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setCalendarPopup(true);
    dtpDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    dtpTime = new QTimeEdit(start.time(), this);
    dtpTime->setObjectName(QStringLiteral("dtpTime"));
    dtpTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    form->addRow(QStringLiteral("События начиная с даты :"), dtpDate);
    form->addRow(QStringLiteral("События начиная с времени :"), dtpTime);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btOk = new QPushButton(QStringLiteral("OK"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(QStringLiteral("Отмена"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    layout->addLayout(buttons);
    // OK is the default button, so Enter accepts; Cancel and the window's close button both end in
    // reject.
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedWidth(360);
}

QDateTime TfrmStartTime::Chosen() const
{
    // Rejoins the two independent editors into a local-time QDateTime; e.g. a chosen day with
    // 08:30:00 gives that day at half past eight.
    return QDateTime(dtpDate->date(), dtpTime->time());
}
