/*
 * Lets a query run early by openNow serve the report's next open, which only clears the flag and
 * keeps the fetched rows; any later open or reopen, or one after close, runs the inner query
 * again.
 */
#include "report/NettoSource.h"

bool TOpenedSource::openNow(QString* error)
{
    opened_ = inner_->open(error);
    current_ = inner_->currentRow();
    return opened_;
}

bool TOpenedSource::open(QString* error)
{
    if (opened_) {
        // the report's first reading takes the rows already fetched
        opened_ = false;
        current_ = inner_->currentRow();
        return true;
    }
    const bool ok = inner_->open(error);
    current_ = inner_->currentRow();
    return ok;
}

void TOpenedSource::moveTo(int row)
{
    inner_->moveTo(row);
    current_ = row;
}

void TOpenedSource::close()
{
    opened_ = false;
    inner_->close();
}
