#pragma once
// What a report reads: named datasets of rows and fields. Programs bind
// their grids and queries through the adapters below.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class QAbstractItemModel;
class QSqlQuery;

namespace reportengine {

class DataSource {
public:
    virtual ~DataSource() = default;

    virtual QStringList fieldNames() const = 0;
    // The rows known so far: all of them for a source held in memory.
    virtual int rowCount() const = 0;
    virtual QVariant value(int row, int field) const = 0;
    // The text shown for a field (a grid's display format); by default the value's own text.
    virtual QString displayText(int row, int field) const;

    // Field index by name without regard to case, -1 when there is none.
    int fieldIndex(const QString& name) const;

    // The row that objects outside data bands read; -1 for none.
    int currentRow() const { return current_; }
    // Called by a report before it reads the source.
    virtual bool open(QString* error);
    // Called for a detail source before the rows of each master row.
    virtual bool reopen(QString* error);
    // Called as a data band walks the rows, and once more at the end to put
    // the source back on the row it stood on.
    virtual void moveTo(int row) { current_ = row; }
    // Whether the row exists; a source that reads as it goes fetches up to it.
    virtual bool hasRow(int row) { return row >= 0 && row < rowCount(); }
    // A sequential source is read once from the first row on: only the row
    // last fetched and the one before it can be read, and nothing is put back.
    virtual bool isSequential() const { return false; }
    // Called when a preparation is done with the source.
    virtual void close() {}

protected:
    int current_ = -1;
};

// Rows held in memory; also the snapshot of a query.
class TableDataSource : public DataSource {
public:
    explicit TableDataSource(QStringList fields = {});

    void setFields(QStringList fields);
    // Display texts are optional; without them a field's display format or
    // the value's own text is shown.
    void addRow(QVariantList values, QStringList displayTexts = {});
    void clear();
    void setFieldFormat(const QString& field, const QString& pattern);
    void setCurrentRow(int row) { current_ = row; }
    // Reads every row of an executed query.
    void loadFrom(QSqlQuery& query);

    QStringList fieldNames() const override { return fields_; }
    int rowCount() const override { return int(rows_.size()); }
    QVariant value(int row, int field) const override;
    QString displayText(int row, int field) const override;

private:
    QStringList fields_;
    QStringList formats_;
    std::vector<QVariantList> rows_;
    std::vector<QStringList> texts_;
};

// A Qt model (a grid's QSqlQueryModel, say): value is the edit role, display
// text the display role, so the grid's formats carry over.
class ModelDataSource : public DataSource {
public:
    // Field names come from a QSqlQueryModel's record (also behind sorting
    // proxies), else from the list given, else from the horizontal header.
    explicit ModelDataSource(QAbstractItemModel* model, QStringList fieldNames = {});

    // The grid's current row, read when the report opens the source.
    void setCurrentRowProvider(std::function<int()> provider) { provider_ = std::move(provider); }
    void setCurrentRow(int row) { current_ = row; }
    // Follows the report's walk over the rows (so that program-side detail
    // queries can follow their master).
    void setMoveHandler(std::function<void(int)> handler) { onMove_ = std::move(handler); }
    // Re-reads a detail for the master's current row.
    void setReopenHandler(std::function<bool(QString*)> handler) { onReopen_ = std::move(handler); }

    QStringList fieldNames() const override;
    int rowCount() const override;
    QVariant value(int row, int field) const override;
    QString displayText(int row, int field) const override;
    bool open(QString* error) override;
    bool reopen(QString* error) override;
    void moveTo(int row) override;
    // A query model gives its rows as they are asked for.
    bool hasRow(int row) override;

private:

    QPointer<QAbstractItemModel> model_;
    QStringList names_;
    std::function<int()> provider_;
    std::function<void(int)> onMove_;
    std::function<bool(QString*)> onReopen_;
};

} // namespace reportengine
