#pragma once
// The weighings report's net query as the report reads it: opened by the
// frame first (so that an empty result or an error is known before any
// preview), then handed to the report without running it a second time.
#include "platform/reportengine/SqlDataSource.h"

#include <memory>

class TOpenedSource : public reportengine::DataSource {
public:
    explicit TOpenedSource(std::shared_ptr<reportengine::DataSource> inner) : inner_(std::move(inner)) {}

    // Runs the query and fetches its first row.
    bool openNow(QString* error);
    bool hasRows() { return inner_->hasRow(0); }
    reportengine::DataSource& inner() { return *inner_; }

    QStringList fieldNames() const override { return inner_->fieldNames(); }
    int rowCount() const override { return inner_->rowCount(); }
    QVariant value(int row, int field) const override { return inner_->value(row, field); }
    QString displayText(int row, int field) const override { return inner_->displayText(row, field); }
    bool open(QString* error) override;
    bool reopen(QString* error) override { return open(error); }
    void moveTo(int row) override;
    bool hasRow(int row) override { return inner_->hasRow(row); }
    bool isSequential() const override { return inner_->isSequential(); }
    void close() override;

private:
    std::shared_ptr<reportengine::DataSource> inner_;
    bool opened_ = false;
};
