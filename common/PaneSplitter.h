#pragma once
// A splitter of two panes whose first pane keeps the size it was given while
// the window around it changes size; only a drag of the handle changes it.
// A size set before the splitter is laid out takes effect once it is.
#include <QSplitter>

class TPaneSplitter : public QSplitter {
public:
    TPaneSplitter(Qt::Orientation orientation, QWidget* parent);

    void SetFirstPaneSize(int size);
    // The size to store: the one kept, or the laid-out one when none was
    // given; 0 while neither is known.
    int FirstPaneSize() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void Keep();

    int wanted_ = 0;
    bool shown_ = false;
};
