#pragma once
// A read-only grid over a dataset: chosen columns with titles, whole-row
// selection that follows the dataset's current row, title clicks that sort,
// a column chooser, a row colour rule, and a column layout kept in the
// settings file.
#include <QColor>
#include <QList>
#include <QString>
#include <QHash>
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

class TDBGrid : public QTableView {
    Q_OBJECT
public:
    explicit TDBGrid(QWidget* parent = nullptr);
    ~TDBGrid() override;

    void setDataset(TDataset* dataset, const QList<TGridColumn>& columns);
    TDataset* dataset() const { return dataset_; }
    const QList<TGridColumn>& gridColumns() const { return columns_; }
    int columnOfField(const QString& field) const;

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

    // The column chooser; false when the user cancelled.
    bool ShowColumnChooser();
    // Applies the visibility of each column (by field); refuses all hidden.
    bool setVisibleFields(const QStringList& fields);
    QStringList visibleFields() const;

    // Column order, widths and visibility under key "<objectName>" of the
    // section. Only widths the operator chose are kept (0 stands for "fit").
    void SaveLayout(IniFile& ini, const QString& section) const;
    void RestoreLayout(const IniFile& ini, const QString& section);

    // The dataset row shown at a view row.
    int datasetRow(int viewRow) const;
    int viewRow(int datasetRow) const;

private:
    void syncFromDataset(int row);
    void syncToDataset();
    // Columns the operator has not sized take the width of what the first
    // rows show (never less than their design width), once.
    void fitColumnsToContent();
    void setAutoWidth(int logical, int width);

    TDataset* dataset_ = nullptr;
    QList<TGridColumn> columns_;
    TGridColumnsModel* columnsModel_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    bool syncing_ = false;
    bool fitted_ = false;
    bool autoSizing_ = false;
    QHash<int, int> operatorWidths_; // logical column -> width the operator chose
};

// The chooser's texts.
inline const char* const kColumnChooserCaption = "Выбор колонок";
inline const char* const kColumnChooserNoColumn = "Должна быть выбрана хоть одна колонка.";
