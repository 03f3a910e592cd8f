/*
 * Runs the modal dialog that edits one backup condition. The constructor copies the input into the
 * result, builds the controls and connects them; DoModal then loads the controls, places the
 * window and runs the loop. While it is open, browsing, list picks, typing and drops change the
 * controls and note in the result how the destination was entered. The other fields are copied to
 * the result only by accept(), and the position by done(). Decisions on names, patterns and the OK
 * button come from free functions that work on UTF-8 strings, so texts are converted on the way in
 * and out.
 */
#include "ui/qt/ConditionDlg.h"

#include "platform/MessageIds.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/HelpWindow.h"
#include "ui/qt/KeyState.h"
#include "ui/qt/WindowStacking.h"
#include "ui/rules/ConditionDlgRules.h"
#include "ui/rules/ControlIds.h"
#include "ui/rules/DropPatterns.h"
#include "ui/rules/PathButtons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QWindow>

#include <utility>

namespace {

// One browser for the whole process, created on first use, so a replacement set through
// SetFolderBrowser holds for every dialog until it is replaced again. Empty means that
// BrowseFolder uses QFileDialog.
FolderBrowser& Browser() {
    static FolderBrowser browser;
    return browser;
}

std::string ToUtf8(const QString& text) {
    return text.toStdString();
}
QString FromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The values are positional: Shift, Alt, Control.
DropKeys KeysOf(Qt::KeyboardModifiers modifiers) {
    return DropKeys{modifiers.testFlag(Qt::ShiftModifier), modifiers.testFlag(Qt::AltModifier),
                    modifiers.testFlag(Qt::ControlModifier)};
}

// The eight controls that take dropped files; a label's drop counts as one on its field.
constexpr int kDropTargets[] = {IDC_FROM_LABEL,   IDC_FROM,   IDC_TO_LABEL,      IDC_TO,
                                IDC_TARGET_LABEL, IDC_TARGET, IDC_EXCLUDE_LABEL, IDC_EXCLUDE};

// The entries come oldest first, as the history holds them; the list shows the newest first.
void FillFromHistory(QComboBox* combo, const std::vector<std::string>& history) {
    // With nothing to add, the field already shows the right text.
    if (history.empty()) {
        return;
    }
    // Adding the first entry would replace the text the data exchange put there.
    const QString text = combo->currentText();
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        combo->addItem(FromUtf8(*it));
    }
    // Clearing the index also clears the edit text, so the saved text has to be put back after it,
    // not before.
    combo->setCurrentIndex(-1);
    combo->setEditText(text);
}

} // namespace

// Without mime data or URLs the list is empty, which the callers take as nothing to drop.
QStringList LocalDropPaths(const QMimeData* mime) {
    QStringList paths;
    if (mime && mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                paths << url.toLocalFile();
            }
        }
    }
    return paths;
}

bool AcceptDropAsCopy(QDropEvent* event) {
    // Copy is tried before link. The action is set explicitly because the one the source proposes
    // may be a move.
    for (const Qt::DropAction action : {Qt::CopyAction, Qt::LinkAction}) {
        if (event->possibleActions().testFlag(action)) {
            event->setDropAction(action);
            event->accept();
            return true;
        }
    }
    event->ignore();
    return false;
}

unsigned GetFileAttributes(const QString& path) {
    const QFileInfo info(path);
    // Has to come before exists(), which follows links: a link whose target is gone would
    // otherwise count as a path that cannot be examined, and so as a folder.
    if (info.isSymLink()) {
        return 0;
    }
    if (!info.exists()) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return info.isDir() ? FILE_ATTRIBUTE_DIRECTORY : 0;
}

// Hands back the previous browser, so a caller can restore it afterwards with a second call.
FolderBrowser CConditionDlg::SetFolderBrowser(FolderBrowser browser) {
    return std::exchange(Browser(), std::move(browser));
}

CConditionDlg::CConditionDlg(ConditionDlgInput inputValues, QWidget* parent)
    : QDialog(parent), input(std::move(inputValues)) {
    // Filled before anything is shown, so a cancelled dialog still reports the condition and the
    // topmost setting it was opened with.
    result.condition = input.condition;
    result.bTopMost = input.bTopMost;
    result.nSetLeft = input.nSetLeft;
    result.nSetTop = input.nSetTop;
    BuildDialog(this, kTemplate129);
    // The template has to be built before these lookups. The pointers are used without a null
    // check from here on, so template 129 must keep each of these ids with its control type. The
    // widgets belong to the dialog.
    comboTo = FindControl<QComboBox>(this, IDC_TO);
    comboTarget = FindControl<QComboBox>(this, IDC_TARGET);
    comboExclude = FindControl<QComboBox>(this, IDC_EXCLUDE);
    buttonOk = FindControl<QPushButton>(this, IDOK);
    editName = FindControl<QLineEdit>(this, IDC_NAME);
    editFrom = FindControl<QLineEdit>(this, IDC_FROM);
    checkTopMost = FindControl<QCheckBox>(this, IDC_TOPMOST);
    checkSync = FindControl<QCheckBox>(this, IDC_SYNC);
    checkSubFolder = FindControl<QCheckBox>(this, IDC_SUBFOLDER);
    setWindowIcon(QIcon(QStringLiteral(":/icons/quillfen.png")));
    // Only the eight drop targets take dropped files; the name field would take them as text.
    editName->setAcceptDrops(false);

    NameButtons();

    connect(FindControl<QPushButton>(this, IDC_FROM_BROWSE), &QPushButton::clicked, this,
            &CConditionDlg::OnBrowseFrom);
    connect(FindControl<QPushButton>(this, IDC_TO_BROWSE), &QPushButton::clicked, this,
            &CConditionDlg::OnBrowseTo);
    connect(checkTopMost, &QCheckBox::clicked, this, &CConditionDlg::OnTopMost);
    connect(FindControl<QPushButton>(this, IDC_PATH_DOWN), &QPushButton::clicked, this,
            &CConditionDlg::OnDestFromSource);
    connect(FindControl<QPushButton>(this, IDC_PATH_UP), &QPushButton::clicked, this,
            &CConditionDlg::OnNameFromSource);
    // textChanged also fires when code calls setText(), so the name and source fields keep the OK
    // button current by themselves. The destination has no such connection: whoever calls
    // comboTo->setEditText() must call UpdateOkButton() afterwards.
    connect(editName, &QLineEdit::textChanged, this, &CConditionDlg::UpdateOkButton);
    connect(editFrom, &QLineEdit::textChanged, this, &CConditionDlg::UpdateOkButton);
    // Only typing counts as an edit of the destination; a pick arrives as activated.
    connect(comboTo->lineEdit(), &QLineEdit::textEdited, this, &CConditionDlg::OnEditChangeTo);
    connect(comboTo, qOverload<int>(&QComboBox::activated), this, &CConditionDlg::OnSelEndOkTo);
    connect(buttonOk, &QPushButton::clicked, this, &CConditionDlg::accept);
    connect(FindControl<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this,
            &CConditionDlg::reject);
    connect(FindControl<QPushButton>(this, IDC_HELP), &QPushButton::clicked, this,
            &CConditionDlg::OnHelp);

    for (int nId : kDropTargets) {
        // Each control's object name is its id as a decimal number; DropTargetOf reads the same
        // name back.
        QWidget* target = findChild<QWidget*>(QString::number(nId));
        if (!target) {
            continue;
        }
        target->setAcceptDrops(true);
        // The filter sees drag events before the widget does, so eventFilter can replace the
        // widget's own handling of a drop.
        target->installEventFilter(this);
        if (auto* combo = qobject_cast<QComboBox*>(target)) {
            // The edit part would otherwise take the drop as text.
            combo->lineEdit()->setAcceptDrops(true);
            combo->lineEdit()->installEventFilter(this);
        }
    }
}

CConditionDlg::~CConditionDlg() = default;

void CConditionDlg::NameButtons() {
    // "...", "↑" and "↓" say nothing to a screen reader: each is named by what it does, and
    // its description (also its tool tip) says how.
    const struct {
        int nId;
        const char* name;
        const char* description;
    } buttons[] = {
        {IDC_FROM_BROWSE, QT_TRANSLATE_NOOP("CConditionDlg", "バックアップ元フォルダの参照"),
         QT_TRANSLATE_NOOP("CConditionDlg", "バックアップ元フォルダを選びます")},
        {IDC_TO_BROWSE, QT_TRANSLATE_NOOP("CConditionDlg", "バックアップ先フォルダの参照"),
         QT_TRANSLATE_NOOP("CConditionDlg", "バックアップ先フォルダを選びます")},
        {IDC_PATH_UP, QT_TRANSLATE_NOOP("CConditionDlg", "元フォルダから名前"),
         QT_TRANSLATE_NOOP("CConditionDlg", "バックアップ元フォルダのフォルダ名を名前にします。押す"
                                            "たびに一つ上のフォルダ名になりま"
                                            "す")},
        {IDC_PATH_DOWN, QT_TRANSLATE_NOOP("CConditionDlg", "元フォルダから先フォルダ"),
         QT_TRANSLATE_NOOP(
             "CConditionDlg",
             "バックアップ元フォルダのフォルダ名をバックアップ先フォルダに付け加えます。"
             "Ctrl キーを押しながらでは最後のフォルダ名をそのまま付け加えます")},
    };
    for (const auto& button : buttons) {
        if (auto* widget = FindControl<QPushButton>(this, button.nId)) {
            // The table only marks its texts for translation; tr() looks them up here, when the
            // dialog is built.
            widget->setAccessibleName(tr(button.name));
            widget->setAccessibleDescription(tr(button.description));
            widget->setToolTip(tr(button.description));
        }
    }
}

// Fills and places the dialog before it is shown. Every result other than Accepted, closing the
// window included, comes back as IDCANCEL.
int CConditionDlg::DoModal() {
    OnInitDialog();
    if (!parentWidget()) {
        // No owner to block (the main window is hidden meanwhile): help windows stay usable.
        setWindowModality(Qt::WindowModal);
    }
    return ExecDialog(this) == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Moves values between controls and data: true writes the controls to the result, false loads them
// from the input. The directions use different objects, so the input stays as it was given. Flags
// are stored as 0 or 1, and any nonzero input counts as checked.
void CConditionDlg::DoDataExchange(bool bSaveAndValidate) {
    if (bSaveAndValidate) {
        BackupCondition& c = result.condition;
        c.strName = ToUtf8(editName->text());
        c.strFrom = ToUtf8(editFrom->text());
        result.bTopMost = checkTopMost->isChecked() ? 1 : 0;
        c.bSync = checkSync->isChecked() ? 1 : 0;
        c.bSubFolder = checkSubFolder->isChecked() ? 1 : 0;
        c.strExclude = ToUtf8(comboExclude->currentText());
        c.strTarget = ToUtf8(comboTarget->currentText());
        c.strTo = ToUtf8(comboTo->currentText());
        return;
    }
    const BackupCondition& c = input.condition;
    editName->setText(FromUtf8(c.strName));
    editFrom->setText(FromUtf8(c.strFrom));
    checkTopMost->setChecked(input.bTopMost != 0);
    checkSync->setChecked(c.bSync != 0);
    checkSubFolder->setChecked(c.bSubFolder != 0);
    comboExclude->setEditText(FromUtf8(c.strExclude));
    comboTarget->setEditText(FromUtf8(c.strTarget));
    comboTo->setEditText(FromUtf8(c.strTo));
}

// The order matters. The stored texts go in first because FillFromHistory preserves what it finds.
// The handed-over path comes after them, or they would overwrite it, and its pattern builds on the
// target text already loaded. The topmost flag is applied once its check box is set, and the OK
// button is decided when all fields have their final text.
void CConditionDlg::OnInitDialog() {
    DoDataExchange(false);
    PlaceDialog();
    FillFromHistory(comboTo, input.listHistTo);
    FillFromHistory(comboTarget, input.listHistTarget);
    FillFromHistory(comboExclude, input.listHistExclude);
    if (input.strDropPath) {
        const QString path = FromUtf8(*input.strDropPath);
        ApplyDroppedPath(GetFileAttributes(path), path, CurrentModifiers());
    }
    ApplyTopMost(false);
    UpdateOkButton();
    editFrom->setFocus();
}

void CConditionDlg::PlaceDialog() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        // Without a screen there is no area to fit into, so the remembered position is used
        // unchanged.
        move(input.nSetLeft, input.nSetTop);
        return;
    }
    const QRect area = screen->availableGeometry();
    // The right and bottom edges lie one past the last pixel, which is why they are computed: for
    // a left of 0 and a width of 1920 this gives 1920, where QRect::right() would give 1919.
    const ScreenRect workArea{area.left(), area.top(), area.left() + area.width(),
                              area.top() + area.height()};
    const QSize frame = frameGeometry().size();
    // What the window frame adds to the content. The placement works with the outer size, but
    // setFixedSize() takes the inner one. With a 500 x 640 frame around 490 x 600, extra is 10 x
    // 40, and a placed height of 600 leaves 560 for the content.
    const QSize extra = frame - size();
    const int nCaption = style()->pixelMetric(QStyle::PM_TitleBarHeight) +
                         style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const ScreenRect placed = PlaceConditionDialog(input.nSetLeft, input.nSetTop, frame.width(),
                                                   frame.height(), workArea, nCaption);
    if (placed.Width() != frame.width() || placed.Height() != frame.height()) {
        setFixedSize(placed.Width() - extra.width(), placed.Height() - extra.height());
    }
    move(placed.left, placed.top);
}

// Brings the window's stacking flag in line with the check box. bVisible says whether the dialog
// is already on screen, which decides how the flag may be changed.
void CConditionDlg::ApplyTopMost(bool bVisible) {
    const bool bOn = checkTopMost->isChecked();
    // Nothing to do when the flag already matches, which also spares the window system a needless
    // change.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == bOn) {
        return;
    }
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, bOn);
    // Before the dialog is shown, or while it has no native window, setWindowFlags() has nothing
    // to hide and is enough.
    if (!bVisible || !windowHandle()) {
        setWindowFlags(flags);
        return;
    }
    // setWindowFlags() would hide the shown dialog, and hiding ends its modal loop with every
    // edit lost. The window system takes the new stacking in place: neither moved nor resized.
    overrideWindowFlags(flags);
    if (!RequestStaysOnTop(this, bOn)) {
        // The fallback when the request was not made: the native window takes the flags directly.
        windowHandle()->setFlags(flags);
    }
}

// Decides from the name, the source, the destination and whether the destination was picked from
// its list. It reads the controls, so it must run after they have changed.
void CConditionDlg::UpdateOkButton() {
    buttonOk->setEnabled(UpdateOkState(ToUtf8(editName->text()), ToUtf8(editFrom->text()),
                                       ToUtf8(comboTo->currentText()), bPickedTo));
}

// Returns an empty string when the user cancels, which both callers take as leaving their field
// alone.
QString CConditionDlg::BrowseFolder(const QString& title, const QString& start) {
    // A replacement browser gets the start folder as it is, even when it is empty; the home folder
    // is filled in only for QFileDialog.
    if (Browser()) {
        return Browser()(this, title, start);
    }
    // An empty field opens at the home folder, not wherever the program was started from.
    QFileDialog dialog(this, title, start.isEmpty() ? QDir::homePath() : start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Blocks this dialog only: help stays usable while the user looks for a folder.
    if (ExecDialog(&dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return QString();
    }
    return dialog.selectedFiles().front();
}

void CConditionDlg::OnBrowseFrom() {
    const QString path =
        BrowseFolder(tr("バックアップ元フォルダを指定してください"), editFrom->text());
    if (!path.isEmpty()) {
        // The button follows through textChanged, so no call to UpdateOkButton() is needed here.
        editFrom->setText(path);
    }
}

void CConditionDlg::OnBrowseTo() {
    const QString chosen =
        BrowseFolder(tr("バックアップ先フォルダを指定してください"), comboTo->currentText());
    if (chosen.isEmpty()) {
        return;
    }
    // The same trimmed path goes into the field and into strPickedTo, so the two agree.
    const QString path = FromUtf8(TrimDriveRoot(ToUtf8(chosen)));
    comboTo->setEditText(path);
    UpdateOkButton();
    result.strPickedTo = ToUtf8(path);
    // Set by hand, since setEditText() does not emit textEdited and OnEditChangeTo therefore does
    // not run.
    result.bEnteredTo = true;
}

void CConditionDlg::OnTopMost() {
    // The first ApplyTopMost call, in OnInitDialog, passes false instead because the dialog is not
    // shown yet.
    ApplyTopMost(isVisible());
}

void CConditionDlg::OnNameFromSource() {
    // The current name is passed along with the source because the result depends on both: this is
    // how a repeated press can move on to the next folder up.
    editName->setText(FromUtf8(NameFromSource(ToUtf8(editFrom->text()), ToUtf8(editName->text()))));
}

void CConditionDlg::OnDestFromSource() {
    // The key is read at the moment of the click, as the clicked signal does not carry it.
    const bool bControl = CurrentModifiers().testFlag(Qt::ControlModifier);
    const auto dest =
        DestFromSource(ToUtf8(editFrom->text()), ToUtf8(comboTo->currentText()), bControl);
    // No value means there is no destination to offer; the field and the result stay untouched.
    if (!dest) {
        return;
    }
    comboTo->setEditText(FromUtf8(*dest));
    UpdateOkButton();
    result.bEnteredTo = true;
}

// Runs for typing only. It marks the destination as entered but leaves strPickedTo alone, which is
// written by browsing, by a pick from the list and by a drop.
void CConditionDlg::OnEditChangeTo() {
    UpdateOkButton();
    bPickedTo = 0;
    result.bEnteredTo = true;
}

void CConditionDlg::OnSelEndOkTo(int nIndex) {
    // Has to be set before UpdateOkButton(), which passes it on to the decision.
    bPickedTo = 1;
    result.bEnteredTo = true;
    UpdateOkButton();
    // An index below zero names no item, so there is no text to record.
    if (nIndex >= 0) {
        result.strPickedTo = ToUtf8(comboTo->itemText(nIndex));
    }
}

void CConditionDlg::OnHelp() {
    ShowHelp(this, HELP_CONDITION);
}

void CConditionDlg::ApplyDroppedPath(unsigned attributes, const QString& path,
                                     Qt::KeyboardModifiers modifiers) {
    const DroppedSource dropped =
        ::ApplyDroppedPath((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0, ToUtf8(path),
                           ToUtf8(comboTarget->currentText()), KeysOf(modifiers));
    // Source and target are flagged separately, and a field whose flag is off keeps its text.
    if (dropped.bSetSource) {
        editFrom->setText(FromUtf8(dropped.strSource));
    }
    if (dropped.bSetTarget) {
        comboTarget->setEditText(FromUtf8(dropped.strTarget));
    }
}

void CConditionDlg::BuildPattern(QComboBox* field, const QString& name,
                                 Qt::KeyboardModifiers modifiers) {
    field->setEditText(
        FromUtf8(::BuildPattern(ToUtf8(field->currentText()), ToUtf8(name), KeysOf(modifiers))));
}

// The return value says whether the control takes drops, not whether a field changed: a file
// dropped on the destination changes nothing and still gives true.
bool CConditionDlg::DropFiles(int nId, const QStringList& paths, Qt::KeyboardModifiers modifiers) {
    if (paths.isEmpty()) {
        return false;
    }
    // Only the first item of a drop counts.
    const QString& path = paths.front();
    const unsigned attributes = GetFileAttributes(path);
    std::string name;
    switch (nId) {
    case IDC_FROM_LABEL:
    case IDC_FROM:
        ApplyDroppedPath(attributes, path, modifiers);
        return true;
    case IDC_TO_LABEL:
    case IDC_TO:
        // Only a folder can be a destination. A path that cannot be examined has this bit as well
        // and is accepted.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            const QString folder = FromUtf8(TrimDriveRoot(ToUtf8(path)));
            comboTo->setEditText(folder);
            result.strPickedTo = ToUtf8(folder);
            result.bEnteredTo = true;
            UpdateOkButton();
        }
        return true;
    case IDC_TARGET_LABEL:
    case IDC_TARGET:
        // Without a last component there is no name to make a pattern from, and the field stays as
        // it is.
        if (LastPathComponent(ToUtf8(path), name)) {
            BuildPattern(comboTarget, FromUtf8(name), modifiers);
        }
        return true;
    case IDC_EXCLUDE_LABEL:
    case IDC_EXCLUDE:
        if (LastPathComponent(ToUtf8(path), name)) {
            BuildPattern(comboExclude, FromUtf8(name), modifiers);
        }
        return true;
    default:
        return false;
    }
}

// Gives the control id for a watched object, or -1 when it is not one of the drop targets.
int CConditionDlg::DropTargetOf(QObject* watched) const {
    QObject* object = watched;
    // The edit part of a combo box stands for the combo box.
    if (object && object->parent() && qobject_cast<QComboBox*>(object->parent())) {
        object = object->parent();
    }
    // Targets are direct children of the dialog. This also turns away a null object before its
    // name is read.
    if (!object || object->parent() != this) {
        return -1;
    }
    bool ok = false;
    const int nId = object->objectName().toInt(&ok);
    // toInt() gives 0 for a name that is not a number, so only the flag tells a failure from an
    // id.
    if (!ok) {
        return -1;
    }
    for (int target : kDropTargets) {
        if (target == nId) {
            return nId;
        }
    }
    return -1;
}

// Returning true ends the event here, which keeps a combo box's edit part from inserting the
// dropped paths as text. Events that are not for a drop target go on to QDialog.
bool CConditionDlg::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        const int nId = DropTargetOf(watched);
        // Fits both cases, since QDragEnterEvent derives from QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (nId < 0) {
            break;
        }
        // A drag without local paths is refused while it hovers, so the user sees it before
        // letting go.
        if (LocalDropPaths(drag->mimeData()).isEmpty()) {
            drag->ignore();
        } else {
            AcceptDropAsCopy(drag);
        }
        return true;
    }
    case QEvent::Drop: {
        const int nId = DropTargetOf(watched);
        if (nId < 0) {
            break;
        }
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = LocalDropPaths(drop->mimeData());
        // Checked again for the drop itself: the fields change only once there is a path and the
        // action has been set to copy or link.
        if (paths.isEmpty() || !AcceptDropAsCopy(drop)) {
            drop->ignore();
            return true;
        }
        // Over XDND the event carries the keys as they were when the pointer last moved; a
        // key pressed since then is down now. A key held either way counts.
        DropFiles(nId, paths, drop->modifiers() | CurrentModifiers());
        return true;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void CConditionDlg::accept() {
    // accept() can be called without a click on the button, so the disabled state is enforced here
    // too.
    if (!buttonOk->isEnabled()) {
        return;
    }
    // Must come before QDialog::accept(), which ends the dialog. Cancelling skips it, so the
    // result keeps the condition from the input, while bEnteredTo and strPickedTo may already have
    // been set.
    DoDataExchange(true);
    QDialog::accept();
}

void CConditionDlg::done(int r) {
    // The position is remembered whatever the result.
    const QPoint where = pos();
    result.nSetLeft = where.x();
    result.nSetTop = where.y();
    bPositionTaken = true;
    QDialog::done(r);
}
