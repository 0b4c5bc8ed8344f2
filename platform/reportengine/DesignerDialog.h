#pragma once
// The template designer: the tree of pages, bands and objects, a property
// table, a list of the bound datasets' fields, and the page drawn with its
// bands. The mouse selects (Ctrl adds to the selection), moves objects (into
// another band too), resizes them by their handles and bands by their lower
// edge; the keyboard moves (arrows) and resizes (Shift+arrows), deletes,
// copies, pastes, undoes and redoes. Positions snap to a grid when it is on.
#include "platform/reportengine/ReportModel.h"

#include <QDialog>
#include <QTreeWidget>

#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTableWidget;
class QTableWidgetItem;
class QToolBar;

namespace reportengine {

class Report;

class DesignView : public QWidget {
    Q_OBJECT
public:
    // Edges of an object a handle moves.
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    explicit DesignView(QWidget* parent = nullptr);

    void setPage(const Page* page);
    // The objects selected (band, object); the first is the one whose
    // handles resize it. A band alone: object -1.
    void setSelection(const std::vector<std::pair<int, int>>& selection);
    void setSelection(int band, int object) { setSelection({{band, object}}); }
    // Grid step in mm drawn on the bands; 0 draws none.
    void setGrid(double mm);
    // 1.0 draws the paper at its real size on a 96 dpi screen.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    double pxPerMm() const { return zoom_ * 96.0 / 25.4; }
    // Widget pixels of a band's area and of an object.
    QRectF bandRect(int band) const;
    QRectF objectRect(int band, int object) const;
    // The band whose area or caption holds the point; -1 for none.
    int bandAt(const QPointF& pos) const;
    // The point, in mm from the corner of the band's area.
    QPointF toBand(int band, const QPointF& pos) const;
    QSize sizeHint() const override;

    // The band caption strip drawn above each band, mm.
    static constexpr double kCaption = 5.0;
    // The mime type of a field dragged from the field list: its insert text.
    static constexpr const char* kFieldMime = "application/x-wbreport-field";

signals:
    // band -1: the page itself; object -1: the band.
    void clicked(int band, int object, bool add);
    // A drag of the selection, in mm since the press.
    void dragMoved(QPointF delta);
    // A drag of the first selected object's handle.
    void dragResized(int edges, QPointF delta);
    // A drag of a band's lower edge.
    void bandDragged(int band, double delta);
    void dragFinished();
    // A field let go over a band, at a point in mm of that band.
    void fieldDropped(int band, QPointF at, const QString& insert);
    // Keys the designer acts on.
    void keyPressed(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    enum class Mode { None, Move, Resize, BandHeight };
    double bandTopMm(int band) const;
    double canvasHeightMm() const;
    int handleAt(const QPointF& pos) const;
    int bandEdgeAt(const QPointF& pos) const;
    void updateCursor(const QPointF& pos);

    const Page* page_ = nullptr;
    double zoom_ = 1.0;
    double grid_ = 0;
    std::vector<std::pair<int, int>> sel_;
    Mode mode_ = Mode::None;
    int edges_ = 0;
    int band_ = -1;
    bool moved_ = false;
    std::pair<int, int> pressed_{-1, -1}; // a selected object pressed without Ctrl
    QPointF dragStart_;
    static constexpr int kPad = 16;
};

// The bound datasets and the template's queries with their fields; a field
// dragged out carries its insert.
class FieldList : public QTreeWidget {
    Q_OBJECT
public:
    explicit FieldList(QWidget* parent = nullptr);
    // The insert of an item: [DS."FIELD"] for a field, empty for a dataset.
    static QString insertOf(const QTreeWidgetItem* item);

protected:
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
    QStringList mimeTypes() const override;
};

class DesignerDialog : public QDialog {
    Q_OBJECT
public:
    // Objects on the clipboard: a template of one band holding them.
    static constexpr const char* kObjectsMime = "application/x-wbreport-objects";
    static constexpr std::size_t kUndoSteps = 200;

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
    // Adds an object of the current page to the selection, or takes it out.
    void toggleSelected(const Node& node);
    // The objects selected, the one the property table shows first.
    std::vector<Node> selectedObjects() const;

    // The property table's values by key (the template's attribute names;
    // choices by the file's words, shown in Russian).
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
    // Deletes the selection; a band that holds objects is deleted only when
    // the user agrees.
    void deleteSelected();
    // Moves the selected objects (or resizes them), mm; snapped to the grid when it is on.
    void nudge(double dx, double dy, bool resize);
    // The selected band one place up (-1) or down (+1).
    void moveBand(int step);
    // Snaps the selected objects' edges to the grid.
    void alignToGrid();
    void copySelection();
    void cutSelection();
    // Pastes into the selected band (or the band of the selected object).
    void paste();
    void undo();
    void redo();
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    // Grid step in mm; 0 turns snapping off.
    void setGrid(double mm);
    double grid() const { return grid_; }
    // Loads a picture file into the selected picture object.
    bool embedPicture(const QString& path);
    // Opens the colour dialog (colour properties) or the font dialog ("font").
    void chooseValue(const QString& key);
    // References of the template's inserts, bands and queries that name no
    // dataset, field or band, as lines "object: what". Datasets are judged
    // only when the program bound some (else only the template's are known).
    QStringList brokenReferences() const;
    bool save();
    void preview();

    DesignView* view() const { return view_; }
    FieldList* fieldList() const { return fields_; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Prop {
        QString key;
        QString caption;
        enum Type { Text, Number, Integer, Bool, Choice, Color, Font, Image, ReadOnly } type = Text;
        QStringList choices; // the file's words
        QStringList labels;  // what the user sees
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
    void renameEverywhere(int kind, const QString& from, const QString& to);
    double snap(double mm) const;
    void syncView();
    void startGesture(int kind);
    void onDragMoved(QPointF delta, int edges);
    void onBandDragged(int band, double delta);
    void finishGesture();
    void onKey(int key, Qt::KeyboardModifiers modifiers);
    void dropField(int band, QPointF at, const QString& insert);
    void fillFieldList();
    void restore(const ReportModel& model);
    // The model as it is becomes an undo step; redo steps are dropped.
    void pushUndo();
    // One step back (undo) or forward (redo).
    void travel(std::vector<ReportModel>& from, std::vector<ReportModel>& to);
    Node nodeOf(const QString& name) const;
    void selectNames(const QStringList& names);

    // typing: a change of the text being typed, which joins the undo step before it
    void changed(bool typing = false);
    void rebuildTree();
    void fillProperties();
    void fillEditor();
    void refreshView();
    void updateTitle();
    void onPropertyEdited(QTableWidgetItem* item);
    void message(const QString& text, int icon);

    Report& report_;
    ReportModel model_;
    ReportModel committed_; // the model as the last undo step left it
    ReportModel saved_;     // as the file holds it
    std::vector<ReportModel> undo_;
    std::vector<ReportModel> redo_;
    Node textNode_;          // typing into one text makes one undo step
    bool gesture_ = false;   // a drag makes one undo step
    int gestureKind_ = 0;    // 0 a move, -1 a band's height, else the edges resized
    std::vector<std::pair<Node, QRectF>> gestureStart_;
    double bandStart_ = 0;
    QString path_;
    bool modified_ = false;
    Node sel_;
    std::vector<Node> more_; // objects selected besides sel_
    double grid_ = 1.0;
    bool filling_ = false;

    QToolBar* toolBar = nullptr;
    QAction* actSave = nullptr;
    QAction* actPreview = nullptr;
    QAction* actUndo = nullptr;
    QAction* actRedo = nullptr;
    QAction* actCut = nullptr;
    QAction* actCopy = nullptr;
    QAction* actPaste = nullptr;
    QAction* actAddMemo = nullptr;
    QAction* actAddPicture = nullptr;
    QAction* actAddLine = nullptr;
    QAction* actAddRect = nullptr;
    QAction* actAddBand = nullptr;
    QAction* actBandUp = nullptr;
    QAction* actBandDown = nullptr;
    QAction* actAddPage = nullptr;
    QAction* actAddQuery = nullptr;
    QAction* actAddParam = nullptr;
    QAction* actAddVariable = nullptr;
    QAction* actDelete = nullptr;
    QAction* actGrid = nullptr;
    QAction* actAlignGrid = nullptr;
    QAction* actZoomIn = nullptr;
    QAction* actZoomOut = nullptr;
    bool fitted_ = false;
    QAction* actClose = nullptr;
    QTreeWidget* tree = nullptr;
    FieldList* fields_ = nullptr;
    QScrollArea* scrollArea = nullptr;
    DesignView* view_ = nullptr;
    QTableWidget* properties = nullptr;
    QLabel* lbEditor = nullptr;
    QPlainTextEdit* textEdit = nullptr;
};

} // namespace reportengine
