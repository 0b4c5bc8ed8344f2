#include "common/FormHelpers.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>

void MakeUpperCaseEdit(QLineEdit* edit)
{
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& t) {
        const QString up = t.toUpper();
        if (up != t) {
            const int pos = edit->cursorPosition();
            edit->setText(up);
            edit->setCursorPosition(pos);
        }
    });
}

QLabel* InfoBanner(const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFrameShape(QFrame::StyledPanel);
    l->setMargin(8);
    l->setStyleSheet(QStringLiteral("QLabel { background: #FFFFE1; color: #000080; }"));
    return l;
}
