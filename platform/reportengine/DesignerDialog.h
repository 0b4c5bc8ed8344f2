#pragma once
// The template designer: the tree of pages, bands and objects, a property
// table, the page drawn with its bands (a click selects, a drag moves),
// adding and deleting, a preview with the report's data, and saving back
// to the template's file.
#include "platform/reportengine/ReportModel.h"

#include <QDialog>

class QAction;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTableWidget;
class QTableWidgetItem;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace reportengine {

class Report;

class DesignView : public QWidget {
    Q_OBJECT
public:
    explicit DesignView(QWidget* parent = nullptr);

    void setPage(const Page* page);
    void setSelection(int band, int object);
    // 1.0 draws the paper at its real size on a 96 dpi screen.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    double pxPerMm() const { return zoom_ * 96.0 / 25.4; }
    // Widget pixels of a band's area and of an object.
    QRectF bandRect(int band) const;
    QRectF objectRect(int band, int object) const;
    QSize sizeHint() const override;

    // The band caption strip drawn above each band, mm.
    static constexpr double kCaption = 5.0;

signals:
    // band -1: the page itself; object -1: the band.
    void clicked(int band, int object);
    void objectMoved(int band, int object, double left, double top);
    void dragFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    double bandTopMm(int band) const;
    double canvasHeightMm() const;

    const Page* page_ = nullptr;
    double zoom_ = 1.0;
    int selBand_ = -1;
    int selObject_ = -1;
    bool dragging_ = false;
    bool moved_ = false;
    QPointF dragStart_;
    QPointF objectStart_;
    static constexpr int kPad = 16;
};

class DesignerDialog : public QDialog {
    Q_OBJECT
public:
    struct Node {
        enum Kind { None, Root, Variable, Query, Param, Page, Band, Object } kind = None;
        int index = -1;  // variable, query or page
        int band = -1;   // band within the page
        int object = -1; // object within the band, or param within the query
        bool operator==(const Node&) const = default;
    };

    explicit DesignerDialog(Report& report, QWidget* parent = nullptr);

    const ReportModel& model() const { return model_; }
    bool isModified() const { return modified_; }
    Node selection() const { return sel_; }
    void select(const Node& node);
    // Selects an object or band by name; false when there is none.
    bool selectByName(const QString& name);

    // The property table's values by key (the template's attribute names).
    QStringList propertyKeys() const;
    QString property(const QString& key) const;
    bool setProperty(const QString& key, const QString& value);
    // The text of a memo, the SQL of a query or the report's script.
    void setEditorText(const QString& text);

    void addObject(ObjectKind kind);
    void addBand(BandType type);
    void addPage();
    void addQuery();
    void addParam();
    void addVariable();
    void deleteSelected();
    bool save();
    void preview();

    DesignView* view() const { return view_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Prop {
        QString key;
        QString caption;
        enum Type { Text, Number, Integer, Bool, Choice, Color, ReadOnly } type = Text;
        QStringList choices;
    };

    std::vector<Prop> props(const Node& n) const;
    QString get(const Node& n, const QString& key) const;
    bool set(const Node& n, const QString& key, const QString& value, QString* error);
    bool nameTaken(const QString& name, const void* self) const;
    QString freshName(const QString& stem) const;
    Page* currentPage();
    int currentPageIndex() const;
    ReportObject* object(const Node& n);
    const ReportObject* object(const Node& n) const;
    Band* band(const Node& n);
    const Band* band(const Node& n) const;

    void changed();
    void rebuildTree();
    void fillProperties();
    void fillEditor();
    void refreshView();
    void updateTitle();
    void onPropertyEdited(QTableWidgetItem* item);
    void message(const QString& text, int icon);

    Report& report_;
    ReportModel model_;
    QString path_;
    bool modified_ = false;
    Node sel_;
    bool filling_ = false;

    QToolBar* toolBar = nullptr;
    QAction* actSave = nullptr;
    QAction* actPreview = nullptr;
    QAction* actAddMemo = nullptr;
    QAction* actAddPicture = nullptr;
    QAction* actAddLine = nullptr;
    QAction* actAddRect = nullptr;
    QAction* actAddBand = nullptr;
    QAction* actAddPage = nullptr;
    QAction* actAddQuery = nullptr;
    QAction* actAddParam = nullptr;
    QAction* actAddVariable = nullptr;
    QAction* actDelete = nullptr;
    QAction* actZoomIn = nullptr;
    QAction* actZoomOut = nullptr;
    bool fitted_ = false;
    QAction* actClose = nullptr;
    QTreeWidget* tree = nullptr;
    QScrollArea* scrollArea = nullptr;
    DesignView* view_ = nullptr;
    QTableWidget* properties = nullptr;
    QLabel* lbEditor = nullptr;
    QPlainTextEdit* textEdit = nullptr;
};

} // namespace reportengine
