#pragma once

#include "ui/rules/ConditionDlgRules.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

// What a dropped or handed-over path is: the folder bit, or every bit when the path cannot be
// examined (which then counts as a folder, as the main window's drop expects).
inline constexpr unsigned FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr unsigned INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
// A real folder gives the folder bit; a symbolic link is never a folder.
unsigned GetFileAttributes(const QString& path);

// The local paths of a drop, in their order; other URLs are left out.
class QMimeData;
class QDropEvent;
QStringList LocalDropPaths(const QMimeData* mime);
// Takes a drag of local paths as a copy, whatever keys are held (Shift and Ctrl shape the
// patterns here, where a file manager reads them as move): the window only reads the paths,
// and a source told "moved" may remove its files. False, and the drag refused, when the
// source offers neither copy nor link.
bool AcceptDropAsCopy(QDropEvent* event);

// Asks the user for a folder; returns the chosen path, or an empty text when cancelled.
using FolderBrowser =
    std::function<QString(QWidget* parent, const QString& title, const QString& startFolder)>;

// The modal dialog that edits one backup condition (template 129). It opens with a
// ConditionDlgInput and leaves a ConditionDlgResult; it owns no condition data of the window.
class CConditionDlg : public QDialog {
    Q_OBJECT

public:
    explicit CConditionDlg(ConditionDlgInput input = {}, QWidget* parent = nullptr);
    ~CConditionDlg() override;

    // Replaces the folder browser (tests); an empty one restores QFileDialog. Returns the
    // browser it replaces.
    static FolderBrowser SetFolderBrowser(FolderBrowser browser);

    // Shows the dialog modally; IDOK or IDCANCEL.
    int DoModal();
    // What the dialog leaves, once it has closed.
    const ConditionDlgResult& GetResult() const { return result; }

    void UpdateOkButton();
    // A path dropped on the source (or handed over): a folder becomes the source, a file its
    // folder and a target pattern shaped by modifiers.
    void ApplyDroppedPath(unsigned attributes, const QString& path,
                          Qt::KeyboardModifiers modifiers);
    // A file name turned into a pattern of field (the target or the exclude list).
    void BuildPattern(QComboBox* field, const QString& name, Qt::KeyboardModifiers modifiers);
    // Handles the first of paths dropped on control nId; false when nId takes no drops.
    bool DropFiles(int nId, const QStringList& paths, Qt::KeyboardModifiers modifiers);

public slots:
    void accept() override;
    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void OnBrowseFrom();
    void OnBrowseTo();
    void OnTopMost();
    void OnNameFromSource();
    void OnDestFromSource();
    void OnEditChangeTo();
    void OnSelEndOkTo(int nIndex);
    void OnHelp();

private:
    void DoDataExchange(bool bSaveAndValidate);
    void NameButtons();
    void OnInitDialog();
    void PlaceDialog();
    void ApplyTopMost(bool bVisible);
    QString BrowseFolder(const QString& title, const QString& start);
    int DropTargetOf(QObject* watched) const;

    ConditionDlgInput input;
    ConditionDlgResult result;
    // 1 from a pick in the destination list until the OK button's state is next decided.
    int bPickedTo = 0;

    QLineEdit* editName = nullptr;       // 1021
    QLineEdit* editFrom = nullptr;       // 1024
    QComboBox* comboTo = nullptr;        // 1027
    QComboBox* comboTarget = nullptr;    // 1031
    QComboBox* comboExclude = nullptr;   // 1033
    QCheckBox* checkTopMost = nullptr;   // 1036
    QCheckBox* checkSync = nullptr;      // 1035
    QCheckBox* checkSubFolder = nullptr; // 1034
    QPushButton* buttonOk = nullptr;     // 1
    bool bPositionTaken = false;
};
