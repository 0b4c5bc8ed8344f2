#pragma once
// Answers the program's message boxes in tests and records what was shown.
#include "platform/ui/MessageBox.h"

#include <QDialog>
#include <deque>
#include <functional>
#include <vector>

class MessageRecorder {
public:
    // Boxes are answered from the queue, then with defaultAnswer (0: the box's
    // default button, else its first one).
    explicit MessageRecorder(int defaultAnswer = 0);
    ~MessageRecorder();

    void answer(int button) { answers_.push_back(button); }
    const std::vector<ui::MessageCall>& calls() const { return calls_; }
    bool empty() const { return calls_.empty(); }
    const ui::MessageCall& last() const { return calls_.back(); }
    void clear() { calls_.clear(); }
    // Runs when a box is shown, before it is answered (to check the focus, say).
    void onMessage(std::function<void(const ui::MessageCall&)> f) { onMessage_ = std::move(f); }

private:
    std::deque<int> answers_;
    std::vector<ui::MessageCall> calls_;
    int defaultAnswer_;
    std::function<void(const ui::MessageCall&)> onMessage_;
};

// Answers modal dialogs: each shown dialog goes to the next handler in turn.
class DialogDriver {
public:
    DialogDriver();
    ~DialogDriver();
    void then(std::function<int(QDialog&)> handler) { handlers_.push_back(std::move(handler)); }
    int shown() const { return shown_; }

private:
    std::deque<std::function<int(QDialog&)>> handlers_;
    int shown_ = 0;
};
