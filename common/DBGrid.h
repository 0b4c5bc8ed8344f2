#pragma once
// Read-only grids: TGridView is any grid with titled columns, a column
// chooser and a column layout kept in the settings file; TDBGrid binds one
// to a dataset, with whole-row selection that follows the dataset's current
// row, title clicks that sort, and a row colour rule.
#include <QColor>
#include <QHash>
#include <QList>
#include <QString>
#include <QTableView>

#include <functional>

class IniFile;
class QSortFilterProxyModel;
class TDataset;
class TGridColumnsModel;

struct TGridColumn {
    QString field;
    QString title;
    int width = 100;
};

// The chooser's texts.
inline const char* const kColumnChooserCaption = "Выбор колонок";
inline const char* const kColumnChooserNoColumn = "Должна быть выбрана хоть одна колонка.";

// A read-only grid of whole rows whose columns carry fields and titles.
class TGridView : public QTableView {
    Q_OBJECT
public:
    explicit TGridView(QWidget* parent = nullptr);

    // The colours a cell is painted in (invalid: the grid's own).
    struct Colours {
        QColor background;
        QColor foreground;
    };
    virtual Colours cellColours(const QModelIndex& index, bool selected) const { return {}; }

    const QList<TGridColumn>& gridColumns() const { return columns_; }
    int columnOfField(const QString& field) const;

    // The column chooser; false when the user cancelled. noColumnText is the
    // refusal when every column is unchecked.
    bool ShowColumnChooser(const QString& noColumnText = QString::fromUtf8(kColumnChooserNoColumn));
    // Applies the visibility of each column (by field); refuses all hidden.
    bool setVisibleFields(const QStringList& fields);
    QStringList visibleFields() const;

    // Column order, widths and visibility under key "<objectName>" of the
    // section. Only widths the operator chose are kept (0 stands for "fit").
    void SaveLayout(IniFile& ini, const QString& section) const;
    void RestoreLayout(const IniFile& ini, const QString& section);

protected:
    // The columns, in the model's order; their widths are applied.
    void setGridColumns(const QList<TGridColumn>& columns);

private:
    // Columns the operator has not sized take the width of what the first
    // rows show (never less than their design width), once.
    void fitColumnsToContent();
    void setAutoWidth(int logical, int width);

    QList<TGridColumn> columns_;
    bool fitted_ = false;
    bool autoSizing_ = false;
    QHash<int, int> operatorWidths_; // logical column -> width the operator chose
};

class TDBGrid : public TGridView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void setDataset(TDataset* dataset, const QList<TGridColumn>& columns);
    TDataset* dataset() const { return dataset_; }

    // The colour of a dataset row (invalid: none). The selected row takes it
    // as its text colour, every other row as its background.
    std::function<QColor(const TDataset& dataset, int row)> RowColor;
    // What the grid paints for one cell: text, background and text colours.
    struct CellLook {
        QString text;
        QColor background;
        QColor foreground;
    };
    CellLook cellLook(int datasetRow, int gridColumn, bool selected) const;
    Colours cellColours(const QModelIndex& index, bool selected) const override;

    // The dataset row shown at a view row.
    int datasetRow(int viewRow) const;
    int viewRow(int datasetRow) const;

private:
    void syncFromDataset(int row);
    void syncToDataset();

    TDataset* dataset_ = nullptr;
    TGridColumnsModel* columnsModel_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    bool syncing_ = false;
};
