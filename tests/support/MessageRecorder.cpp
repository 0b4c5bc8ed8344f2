#include "support/MessageRecorder.h"

#include <gtest/gtest.h>

MessageRecorder::MessageRecorder(int defaultAnswer) : defaultAnswer_(defaultAnswer)
{
    // a test's program is not ending because one before it was told to stop
    ui::setProgramEnding(false);
    ui::setMessageResponder([this](const ui::MessageCall& call) {
        calls_.push_back(call);
        if (onMessage_)
            onMessage_(call);
        if (!answers_.empty()) {
            const int a = answers_.front();
            answers_.pop_front();
            return a;
        }
        if (defaultAnswer_)
            return defaultAnswer_;
        if (call.defaultButton)
            return call.defaultButton;
        for (int b = 1; b <= 0x40; b <<= 1)
            if (call.buttons & b)
                return b;
        return int(ui::Ok);
    });
}

MessageRecorder::~MessageRecorder()
{
    ui::setMessageResponder({});
}

DialogDriver::DialogDriver()
{
    ui::setProgramEnding(false);
    ui::setDialogHook([this](QDialog& d) {
        ++shown_;
        if (handlers_.empty()) {
            ADD_FAILURE() << "unexpected dialog " << d.metaObject()->className();
            return int(QDialog::Rejected);
        }
        auto h = std::move(handlers_.front());
        handlers_.pop_front();
        return h(d);
    });
}

DialogDriver::~DialogDriver()
{
    ui::setDialogHook({});
}
