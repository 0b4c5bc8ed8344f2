#pragma once
// A read-only dataset over one SELECT: the rows are fetched whole, each field
// can carry a display format, and the dataset has a current row, as the
// grids, the report bindings and the detail datasets expect of it.
#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <map>

class TDataset : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataset(const QString& name, QObject* parent = nullptr);

    void setDatabase(const QSqlDatabase& db) { db_ = db; }
    QSqlDatabase database() const { return db_; }
    // SQL with named parameters (":DT_EVENT").
    void setSql(const QString& sql) { sql_ = sql; }
    const QString& sql() const { return sql_; }
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;

    // Runs the query; raises EDatabaseError with the server's text on failure.
    // The current row is the first one (-1 when empty).
    void open();
    void close();
    bool active() const { return active_; }
    // Runs the query again and stands on the row with the same ID as before
    // (or on the nearest row when that one is gone).
    void refresh();

    int recordCount() const { return rows_.size(); }
    bool isEmpty() const { return rows_.isEmpty(); }
    const QStringList& fieldNames() const { return fields_; }
    // Without regard to case; -1 when absent.
    int fieldIndex(const QString& name) const;
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString& field) const;
    QString displayText(int row, int field) const;
    QString displayText(int row, const QString& field) const;
    // The current row's field (invalid when no current row).
    QVariant fieldValue(const QString& field) const;
    QString fieldText(const QString& field) const;

    // A number or date pattern of the formatting module for the field.
    void setDisplayFormat(const QString& field, const QString& pattern);
    QString displayFormat(const QString& field) const;
    void setDisplayFunction(const QString& field, std::function<QString(const QVariant&)> f);

    int currentRow() const { return current_; }
    void setCurrentRow(int row);
    void first();
    void last();
    // Stands on the first row whose field equals value; false leaves the row.
    bool locate(const QString& field, const QVariant& value);

    // QAbstractTableModel: display text in DisplayRole, the raw value in EditRole.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

signals:
    void currentRowChanged(int row);
    void reopened();

private:
    QString format(int field, const QVariant& v) const;

    QSqlDatabase db_;
    QString sql_;
    std::map<QString, QVariant> params_;
    QStringList fields_;
    QVector<QVector<QVariant>> rows_;
    std::map<QString, QString> formats_;                                   // upper-case name
    std::map<QString, std::function<QString(const QVariant&)>> functions_; // upper-case name
    int current_ = -1;
    bool active_ = false;
};
