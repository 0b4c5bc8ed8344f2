#pragma once
// A read-only edit with a button, as the report filters use it: the text
// shows the filter, Tag holds its state (a row ID, -1 for any).
#include <QWidget>

class QLineEdit;
class QToolButton;

class TComboEdit : public QWidget {
    Q_OBJECT
public:
    explicit TComboEdit(const QString& name, QWidget* parent = nullptr);

    int Tag = -1;
    QString text() const;
    void setText(const QString& text);
    // Tag and text together.
    void setFilter(int tag, const QString& text);

    QLineEdit* Edit;
    QToolButton* Button;

signals:
    void buttonClicked();
};
