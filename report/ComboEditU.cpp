/*
 * Builds a margin-free row of a stretching read-only line edit and a "..." tool button, and
 * re-emits the button's click as buttonClicked. Child names come from the widget's name: "edCargo"
 * gives "edCargo_Edit" and "edCargo_Button".
 */
#include "report/ComboEditU.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

TComboEdit::TComboEdit(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    Edit = new QLineEdit(this);
    Edit->setObjectName(name + QStringLiteral("_Edit"));
    Edit->setReadOnly(true);
    l->addWidget(Edit, 1);
    Button = new QToolButton(this);
    Button->setObjectName(name + QStringLiteral("_Button"));
    Button->setText(QStringLiteral("..."));
    l->addWidget(Button);
    connect(Button, &QToolButton::clicked, this, &TComboEdit::buttonClicked);
}

QString TComboEdit::text() const
{
    return Edit->text();
}

void TComboEdit::setText(const QString& text)
{
    Edit->setText(text);
    // Puts the cursor at the start, so a text longer than the edit shows its beginning rather than
    // its end.
    Edit->setCursorPosition(0);
}

void TComboEdit::setFilter(int tag, const QString& text)
{
    Tag = tag;
    setText(text);
}
