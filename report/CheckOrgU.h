#pragma once
// The organisation filter of the weighings report: a check list of every
// organisation; the frame's edit shows whether all, some or none are chosen.
#include <QDialog>
#include <QList>
#include <QSqlDatabase>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QAction;
class QPushButton;
class TComboEdit;

struct TOrganization {
    int ID = 0;
};

class TfrmCheckOrg : public QDialog {
    Q_OBJECT
public:
    explicit TfrmCheckOrg(QWidget* owner = nullptr);

    QLineEdit* edFind;
    QListWidget* CheckListBox;
    QAction* mSelectAll;
    QAction* mDeselectAll;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    TComboEdit* ComboEdit = nullptr;
    TOrganization Organization;

    // Every organisation, checked, by name; an empty table sets the edit to
    // "none chosen". Database errors raise EDatabaseError.
    void LoadOrg(QSqlDatabase& db);
    // The condition for the current check marks (empty on any error).
    QString GetOrgID(const QString& Field) const;

    int checkedCount() const;
    // The organisation ID an item holds.
    static int ItemID(const QListWidgetItem* item);

    void btnOkClick();
    void edFindChange(const QString& text);
    void mSelectAllClick();
    void mDeselectAllClick();

protected:
    void showEvent(QShowEvent* e) override;
};

inline constexpr const char* kAnyOrganization = "Любая организация";
inline constexpr const char* kNoOrganization = "Не выбрана ни одна организация";
inline constexpr const char* kSomeOrganizations = "Организации выбраны частично";
