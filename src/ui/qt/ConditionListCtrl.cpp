/*
 * Shows backup conditions as a flat report list built on QTreeWidget, with its own row painting
 * and its own tool tips. Each item carries a pointer to a record, and cell texts are worked out
 * from that record whenever a row is painted, measured or read aloud. SetupColumns has to run
 * first, because the column layout stays empty until the display modes are set. Pointer moves go
 * through UpdateToolTip and OnToolHitTest to ShowToolTip, and CancelToolTips ends the tip. Those
 * steps share the current tool id and two timers, which decide when a tip is replaced, kept or
 * hidden.
 */
#include "ui/qt/ConditionListCtrl.h"

#include "ui/qt/QtLocaleFormat.h"
#include "ui/qt/WindowLanguage.h"
#include "ui/rules/DesktopRules.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The record pointer is stored under this role as a void*. InsertCondition and SetItemData write
// it and GetItemData reads it, so all three must keep to the same type or the read yields null.
constexpr int kRecordRole = Qt::UserRole + 1;

// Takes the text as UTF-8 with its length given, so an empty string needs no special case and a
// zero byte inside would not end it.
QString ToQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Gives every row the height of two lines of the list's font.
class CRowHeightDelegate : public QStyledItemDelegate {
public:
    explicit CRowHeightDelegate(CConditionListCtrl* owner)
        : QStyledItemDelegate(owner), list(owner) {}
    // Only the height is replaced; the width is still the base delegate's. drawRow later splits
    // this height into the two text lines.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), list->GetRowHeight());
    }

private:
    CConditionListCtrl* list;
};

// An item has no text of its own; what a screen reader reads is taken from its record.
class CConditionItem : public QTreeWidgetItem {
public:
    // Answers the accessible text role with GetCellText and leaves the other roles to the base,
    // among them the one that holds the record. An item not yet in a list has no tree widget and
    // also falls through to the base. The const_cast is there because indexOfTopLevelItem takes a
    // non-const pointer.
    QVariant data(int column, int role) const override {
        if (role == Qt::AccessibleTextRole) {
            if (auto* list = qobject_cast<const CConditionListCtrl*>(treeWidget())) {
                return ToQString(list->GetCellText(
                    list->indexOfTopLevelItem(const_cast<CConditionItem*>(this)), column));
            }
        }
        return QTreeWidgetItem::data(column, role);
    }
};

} // namespace

// localeFormat starts at the shared instance, and SetLocaleFormat never stores null, so the
// drawing and measuring code can dereference it without a check.
CConditionListCtrl::CConditionListCtrl(QWidget* parent)
    : QTreeWidget(parent), localeFormat(&CQtLocaleFormat::Instance()) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view measure one row and use that height for the rest. This holds only while
    // GetRowHeight depends on the font alone and not on the record.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    // Horizontal scrolling has to count in pixels: ShowToolTip passes the scroll bar's value on
    // together with pixel column widths.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The view does not take ownership of a delegate; it is freed because the list is its QObject
    // parent.
    setItemDelegate(new CRowHeightDelegate(this));
    // Without tracking, moves arrive only while a button is held, and a tip could not appear on a
    // plain hover.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    QHeaderView* head = header();
    head->setSectionsClickable(false);
    head->setSectionsMovable(false);
    // Stretching would change the last column's width with the window, and GetColumnWidths would
    // then report a width that nobody had set.
    head->setStretchLastSection(false);
    head->setSortIndicatorShown(false);
    // Lets a column be dragged down to nothing; the drawing code skips text areas with no width.
    head->setMinimumSectionSize(0);
    head->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A narrow column's heading ends in an ellipsis, as its cells do.
    head->setTextElideMode(Qt::ElideRight);
    // The divider double-click fits by our own measure, not by the view's size hints.
    disconnect(head, SIGNAL(sectionHandleDoubleClicked(int)), this,
               SLOT(resizeColumnToContents(int)));
    connect(head, &QHeaderView::sectionHandleDoubleClicked, this,
            &CConditionListCtrl::OnDividerDoubleClick);
    // No columns until SetupColumns runs. GetColumns must give an empty layout until then too.
    setColumnCount(0);
    setAccessibleName(tr("バックアップ条件"));

    tipLabel =
        new QLabel(this, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
    tipLabel->setObjectName(QStringLiteral("conditionToolTip"));
    // Named for the window system, so that the tip can be told apart from other windows.
    tipLabel->setWindowTitle(QStringLiteral("quillfen-tip"));
    // Where the window system does not let input fall through the tip, the tip hands each
    // mouse event on to the list below it (eventFilter).
    tipLabel->installEventFilter(this);
    // Showing the tip must not take activation from the main window, or the list would lose the
    // keyboard on a hover.
    tipLabel->setAttribute(Qt::WA_ShowWithoutActivating);
    // Texts from records are shown literally; with automatic detection, a text that looks like
    // markup would be rendered as rich text.
    tipLabel->setTextFormat(Qt::PlainText);
    tipLabel->setForegroundRole(QPalette::ToolTipText);
    tipLabel->setBackgroundRole(QPalette::ToolTipBase);
    tipLabel->setAutoFillBackground(true);
    tipLabel->setFrameStyle(QFrame::Box | QFrame::Plain);
    tipLabel->setMargin(1);
    // No indent beside the frame: the tip's room for text is its width less frame and margin.
    tipLabel->setIndent(0);
    tipLabel->setMaximumWidth(TOOLTIP_MAX_WIDTH);
    tipLabel->hide();
    tipTimer.setSingleShot(true);
    tipTimer.setInterval(TOOLTIP_AUTOPOP_MS);
    // The timeout only hides the label and leaves nCurrentTool set. UpdateToolTip therefore still
    // sees the same cell as current, and the expired tip does not pop up again until the pointer
    // has been elsewhere.
    connect(&tipTimer, &QTimer::timeout, tipLabel, &QWidget::hide);
    // While a tip lies under the pointer the window system may tell the list nothing of the
    // pointer's moves (under openbox, none arrive): while a tip shows, the list follows the
    // pointer itself, so that moving into another cell under the tip replaces the tip.
    tipFollow.setInterval(50);
    connect(&tipFollow, &QTimer::timeout, this, &CConditionListCtrl::FollowPointer);
}

// Destroys the items but not the records they point to.
CConditionListCtrl::~CConditionListCtrl() = default;

// Starts with the two fixed columns and hands the widths of the other two to modes. The fixed
// columns must exist before SetDisplayModes is called, since that call inserts further columns by
// index among them.
void CConditionListCtrl::SetupColumns(int nNameCol, int nFolderCol, int nOptionCol, int nDateCol,
                                      int nOptionMode, int nDateMode) {
    setColumnCount(2);
    setHeaderLabels({QString(), WindowText(HEADER_FOLDER)});
    setColumnWidth(0, nNameCol);
    setColumnWidth(1, nFolderCol);
    EnableToolTips(true);
    modes.nOptionWidth = nOptionCol;
    modes.nDateWidth = nDateCol;
    // -1 means that no mode has been applied yet; GetColumns tests the option mode for it and
    // returns an empty layout.
    modes.nCurOptionMode = -1;
    modes.nCurDateMode = -1;
    SetDisplayModes(nOptionMode, nDateMode);
}

// The list's header as the mode rules see it. Items keep their record in column 0 only, so
// columns can be rebuilt freely.
class CConditionListCtrl::CHeaderAdapter final : public IColumnHeader {
public:
    // Keeps only a reference, so an adapter must not outlive its list. The callers here create one
    // on the stack for a single call.
    explicit CHeaderAdapter(CConditionListCtrl& owner) : list(owner) {}

    int GetColumnWidth(int nIndex) const override { return list.ColumnWidthAt(nIndex); }
    void InsertColumn(int nIndex, const std::string& strText, int nWidth) override {
        Rebuild(nIndex, &strText, nWidth);
    }
    void DeleteColumn(int nIndex) override { Rebuild(nIndex, nullptr, 0); }
    void SetColumnText(int nIndex, const std::string& strText) override {
        if (nIndex >= 0 && nIndex < list.columnCount()) {
            list.headerItem()->setText(nIndex, WindowText(strText.c_str()));
        }
    }

private:
    // Inserts a column at nIndex when text is given, else deletes the column there.
    void Rebuild(int nIndex, const std::string* text, int nWidth) {
        // Copies the headings and widths out, edits the copies and writes them back. An index out
        // of range leaves the header untouched.
        std::vector<QString> texts;
        std::vector<int> widths;
        for (int i = 0; i < list.columnCount(); ++i) {
            texts.push_back(list.headerItem()->text(i));
            widths.push_back(list.columnWidth(i));
        }
        const int nCount = static_cast<int>(texts.size());
        // An insert may also name the place after the last column, so with two columns index 2
        // appends; a delete must name an existing one.
        if (text && nIndex >= 0 && nIndex <= nCount) {
            texts.insert(texts.begin() + nIndex, WindowText(text->c_str()));
            widths.insert(widths.begin() + nIndex, nWidth);
        } else if (!text && nIndex >= 0 && nIndex < nCount) {
            texts.erase(texts.begin() + nIndex);
            widths.erase(widths.begin() + nIndex);
        } else {
            return;
        }
        // Changing the count adds or drops columns at the end only, which is why the headings and
        // widths are all written again. Deleting column 1 of 3 drops index 2 and then gives index
        // 1 the heading and width that index 2 had. Column 0, where the records are, stays as long
        // as one column is left.
        list.setColumnCount(static_cast<int>(texts.size()));
        for (std::size_t i = 0; i < texts.size(); ++i) {
            list.headerItem()->setText(static_cast<int>(i), texts[i]);
            list.setColumnWidth(static_cast<int>(i), widths[i]);
        }
    }

    CConditionListCtrl& list;
};

// Normalizes both modes before modes compares or stores them, lets modes add or remove columns
// through the adapter, then repaints, because a cell's contents can change with the date mode even
// when the columns do not.
void CConditionListCtrl::SetDisplayModes(int nOptionMode, int nDateMode) {
    CHeaderAdapter adapter(*this);
    modes.SetDisplayModes(NormalizeOptionMode(nOptionMode), NormalizeDateMode(nDateMode), adapter);
    RepaintNow();
}

// An index outside the header gives 0 instead of a failure.
int CConditionListCtrl::ColumnWidthAt(int nIndex) const {
    return nIndex >= 0 && nIndex < columnCount() ? columnWidth(nIndex) : 0;
}

std::vector<int> CConditionListCtrl::GetColumnWidthList() const {
    std::vector<int> widths;
    widths.reserve(static_cast<std::size_t>(columnCount()));
    for (int i = 0; i < columnCount(); ++i) {
        widths.push_back(columnWidth(i));
    }
    return widths;
}

// The adapter wants a non-const list, hence the cast. It is itself const here, so only its width
// reader can be called and the list is not changed.
void CConditionListCtrl::GetColumnWidths(int& nNameCol, int& nFolderCol, int& nOptionCol,
                                         int& nDateCol) const {
    const CHeaderAdapter adapter(const_cast<CConditionListCtrl&>(*this));
    modes.GetColumnWidths(adapter, nNameCol, nFolderCol, nOptionCol, nDateCol);
}

// The order here must match the header's columns: drawRow, the hit test and the divider fit use
// one index for both this layout and columnWidth.
std::vector<ColumnKind> CConditionListCtrl::GetColumns() const {
    if (modes.nCurOptionMode < 0) {
        return {};
    }
    return GetColumnLayout(modes.nCurOptionMode, modes.nCurDateMode);
}

// The list does not take ownership of pCondition. An index outside the range is pulled in: with
// three items, -1 inserts at 0 and 10 appends at 3.
void CConditionListCtrl::InsertCondition(int nIndex, BackupCondition* pCondition) {
    auto* item = new CConditionItem();
    // Set before the item goes in, so that whoever is told of the new row already finds its
    // record.
    item->setData(0, kRecordRole, QVariant::fromValue(static_cast<void*>(pCondition)));
    insertTopLevelItem(std::clamp(nIndex, 0, topLevelItemCount()), item);
}

// The index is stored as given, and InsertCondition and DeleteItem do not shift it. Whoever adds
// or removes rows above the running one has to set it again. A negative index clears the mark
// without scrolling.
void CConditionListCtrl::SetRunningItem(int nIndex) {
    nRunningItem = nIndex;
    if (nIndex >= 0) {
        EnsureItemVisible(nIndex);
    }
    RepaintNow();
}

// update() marks the whole viewport and repaint() paints it before returning, so a change is seen
// even when the caller is busy and does not get back to the event loop soon.
void CConditionListCtrl::RepaintNow() {
    viewport()->update();
    viewport()->repaint();
}

int CConditionListCtrl::GetItemCount() const {
    return topLevelItemCount();
}

// Gives null for an index outside the list as well as for an item whose record is null; callers
// treat both alike.
BackupCondition* CConditionListCtrl::GetItemData(int nIndex) const {
    const QTreeWidgetItem* item = topLevelItem(nIndex);
    return item ? static_cast<BackupCondition*>(item->data(0, kRecordRole).value<void*>())
                : nullptr;
}

void CConditionListCtrl::SetItemData(int nIndex, BackupCondition* pCondition) {
    if (QTreeWidgetItem* item = topLevelItem(nIndex)) {
        item->setData(0, kRecordRole, QVariant::fromValue(static_cast<void*>(pCondition)));
    }
}

// Compares addresses, not contents, and returns the first match.
int CConditionListCtrl::FindItem(const BackupCondition* pCondition) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (GetItemData(i) == pCondition) {
            return i;
        }
    }
    return -1;
}

int CConditionListCtrl::GetSelectedCount() const {
    return static_cast<int>(GetSelectedItems().size());
}

// Walks the rows instead of asking for the selection, so the result is ascending in whatever order
// the rows were selected.
std::vector<int> CConditionListCtrl::GetSelectedItems() const {
    std::vector<int> items;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (topLevelItem(i)->isSelected()) {
            items.push_back(i);
        }
    }
    return items;
}

bool CConditionListCtrl::IsItemSelected(int nIndex) const {
    const QTreeWidgetItem* item = topLevelItem(nIndex);
    return item && item->isSelected();
}

void CConditionListCtrl::SetItemSelected(int nIndex, bool bSelected) {
    if (QTreeWidgetItem* item = topLevelItem(nIndex)) {
        item->setSelected(bSelected);
    }
}

// Taking the item out passes its ownership here, so it must be deleted; a bad index gives null,
// which delete ignores. The record is left alone. Later rows move up by one, so several rows
// should be deleted from the highest index down.
void CConditionListCtrl::DeleteItem(int nIndex) {
    delete takeTopLevelItem(nIndex);
}

// Removes the items but keeps the header and its columns. The records are not freed.
void CConditionListCtrl::DeleteAllItems() {
    clear();
}

void CConditionListCtrl::EnsureItemVisible(int nIndex) {
    if (QTreeWidgetItem* item = topLevelItem(nIndex)) {
        scrollToItem(item, QAbstractItemView::EnsureVisible);
    }
}

// Items without a record are left out, so a position in the result need not be a row number.
std::vector<const BackupCondition*> CConditionListCtrl::GetAllConditions() const {
    std::vector<const BackupCondition*> conditions;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (const BackupCondition* condition = GetItemData(i)) {
            conditions.push_back(condition);
        }
    }
    return conditions;
}

// The format is not copied or owned and must outlive its use here; null brings back the shared
// one. A repaint is enough to show the new forms.
void CConditionListCtrl::SetLocaleFormat(const ILocaleFormat* format) {
    localeFormat = format ? format : &CQtLocaleFormat::Instance();
    RepaintNow();
}

// Asks QFontInfo for the pixel size because a font set in points has none of its own. A 12-pixel
// font gives 2 * 12 + 1 = 25.
int CConditionListCtrl::GetRowHeight() const {
    const int h = QFontInfo(font()).pixelSize();
    return 2 * std::abs(h) + 1;
}

int CConditionListCtrl::MeasureText(const std::string& text) const {
    return QFontMetrics(font()).horizontalAdvance(ToQString(text));
}

// Ignores a column outside the current layout, which includes any call before SetupColumns.
void CConditionListCtrl::OnDividerDoubleClick(int nColumn) {
    const std::vector<ColumnKind> columns = GetColumns();
    if (nColumn < 0 || nColumn >= static_cast<int>(columns.size())) {
        return;
    }
    // Measures the records of the whole list, not just the rows in view, so scrolling does not
    // reveal a wider text.
    const int w = GetWidestColumnText(
        columns[static_cast<std::size_t>(nColumn)], GetAllConditions(), modes.nCurDateMode,
        *localeFormat, [this](const std::string& text) { return MeasureText(text); });
    setColumnWidth(nColumn, w + COLUMN_FIT_MARGIN);
}

// Paints the whole row itself and does not call the base, so selection, focus and item data show
// only as far as they are drawn here.
void CConditionListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const int nRow = index.row();
    const BackupCondition* condition = GetItemData(nRow);
    // The row starts left of the viewport by the amount scrolled: an offset of 30 puts the first
    // column at -30.
    const int nLeft = -header()->offset();
    const int nTop = option.rect.top();
    const int nBottom = nTop + option.rect.height();

    const QPalette& colours = palette();
    // The Active colours are used whatever the window's state, so a selected row looks the same
    // when the list is without the keyboard.
    QColor background = colours.color(QPalette::Active, QPalette::Base);
    QColor text = colours.color(QPalette::Active, QPalette::Text);
    switch (GetRowColors(selectionModel()->isSelected(index), nRow, nRunningItem)) {
    case RowColors::Window:
        break;
    case RowColors::Highlight:
        background = colours.color(QPalette::Active, QPalette::Highlight);
        text = colours.color(QPalette::Active, QPalette::HighlightedText);
        break;
    case RowColors::ButtonFace:
        background = colours.color(QPalette::Active, QPalette::Button);
        break;
    }

    painter->save();
    painter->fillRect(QRect(nLeft, nTop, header()->length(), nBottom - nTop), background);
    painter->setPen(text);
    painter->setFont(font());
    const QFontMetrics metrics(font());
    // The line between upper and lower text. With a top of 50 and a height of 25 it lies at 62,
    // leaving 12 pixels above and 13 below.
    const int m = nTop + (nBottom - nTop) / 2;
    // Clips to the line's own area so that tall glyphs do not run into the other line or the next
    // cell. Empty texts and columns too narrow for their margins draw nothing.
    const auto draw = [&](const std::string& line, int x, int y, int w, int h, bool bRight) {
        if (line.empty() || w <= 0 || h <= 0) {
            return;
        }
        const QRect area(x, y, w, h);
        painter->setClipRect(area);
        const int nAlign =
            static_cast<int>((bRight ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop);
        painter->drawText(area, nAlign, metrics.elidedText(ToQString(line), Qt::ElideRight, w));
    };

    int x = nLeft;
    const std::vector<ColumnKind> columns = GetColumns();
    // A row without a record skips the texts but still gets its background and grid lines.
    for (std::size_t j = 0; j < columns.size() && condition; ++j) {
        const int w = columnWidth(static_cast<int>(j));
        const CellLines lines =
            GetCellLines(columns[j], *condition, modes.nCurDateMode, *localeFormat);
        const int nTextLeft = x + COLUMN_TEXT_LEFT;
        const int nTextWidth = w - COLUMN_TEXT_LEFT - COLUMN_TEXT_RIGHT;
        draw(lines.strUpper, nTextLeft, nTop, nTextWidth, m - nTop, false);
        draw(lines.strLower, nTextLeft, m, nTextWidth, nBottom - m, lines.bLowerRight);
        x += w;
    }
    // The clip still covers the last text drawn and would cut the grid lines down to that area.
    painter->setClipping(false);

    // Grid lines along the row's foot and each column's right edge.
    painter->setPen(colours.color(QPalette::Active, QPalette::Midlight));
    // The line takes the row's own last pixel row, so it is not painted over by the next row's
    // background. Likewise, columns of 100 and 200 starting at 0 get their right edges at 99 and
    // 299.
    painter->drawLine(nLeft, nBottom - 1, nLeft + header()->length() - 1, nBottom - 1);
    x = nLeft;
    for (std::size_t j = 0; j < columns.size(); ++j) {
        x += columnWidth(static_cast<int>(j));
        painter->drawLine(x - 1, nTop, x - 1, nBottom - 1);
    }
    painter->restore();
}

void CConditionListCtrl::keyPressEvent(QKeyEvent* event) {
    // Tests for Ctrl among the modifiers held, so Ctrl with Shift and A selects everything too.
    if (event->key() == Qt::Key_A && event->modifiers().testFlag(Qt::ControlModifier)) {
        // One item at a time, so that each change is reported like any other.
        for (int i = 0; i < topLevelItemCount(); ++i) {
            topLevelItem(i)->setSelected(true);
        }
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

// Cancelling removes the tip on show, and the cleared flag keeps UpdateToolTip from raising
// another before the next mouse move sets it again. Both come before the base handles the press.
void CConditionListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        CancelToolTips();
        EnableToolTips(false);
    }
    QTreeWidget::mousePressEvent(event);
}

void CConditionListCtrl::mouseMoveEvent(QMouseEvent* event) {
    // Must come before UpdateToolTip, which does nothing while tips are switched off.
    EnableToolTips(true);
    UpdateToolTip(event->position().toPoint());
    QTreeWidget::mouseMoveEvent(event);
}

// Puts the saved cell back before the base handler runs, because that handler chooses a current
// cell of its own when there is none. NoUpdate leaves the selection as it is. If the saved row has
// been deleted, the persistent index is invalid and the base's choice stands.
void CConditionListCtrl::focusInEvent(QFocusEvent* event) {
    if (!currentIndex().isValid() && leftCurrent.isValid()) {
        selectionModel()->setCurrentIndex(leftCurrent, QItemSelectionModel::NoUpdate);
    }
    QTreeWidget::focusInEvent(event);
}

void CConditionListCtrl::focusOutEvent(QFocusEvent* event) {
    QTreeWidget::focusOutEvent(event);
    // A screen reader takes the current cell for the focused one, whether or not the list
    // has the keyboard: without the keyboard the list has no current cell. The selection
    // stays; the current cell comes back with the keyboard.
    if (currentIndex().isValid()) {
        // Saved before it is cleared; afterwards there would be nothing to bring back.
        leftCurrent = currentIndex();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}

void CConditionListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    emit itemDoubleClickedAt(item ? indexOfTopLevelItem(item) : -1);
}

// Positions go through global coordinates, since the tip's own origin is not the list's. The
// copies are sent synchronously, so they can live on the stack, and returning true keeps the tip
// from handling the original as well.
bool CConditionListCtrl::eventFilter(QObject* watched, QEvent* event) {
    if (watched != tipLabel) {
        return QTreeWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPointF global = mouse->globalPosition();
        if (mouse->type() == QEvent::MouseButtonPress && isEnabled()) {
            // A click the list gets from its tip is a click in the list: it takes the
            // keyboard, as a press of its own would give it.
            setFocus(Qt::MouseFocusReason);
        }
        // Sent to the viewport, so it takes the same path as a real event there: a left press
        // hides the tip, and a move may replace it.
        QMouseEvent forwarded(mouse->type(), viewport()->mapFromGlobal(global), global,
                              mouse->button(), mouse->buttons(), mouse->modifiers());
        QCoreApplication::sendEvent(viewport(), &forwarded);
        return true;
    }
    case QEvent::ContextMenu: {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        QContextMenuEvent forwarded(menu->reason(), viewport()->mapFromGlobal(menu->globalPos()),
                                    menu->globalPos(), menu->modifiers());
        // Hidden before the request is passed on, so that the tip does not stay up over a menu
        // opened in answer to it.
        CancelToolTips();
        QCoreApplication::sendEvent(viewport(), &forwarded);
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPointF global = wheel->globalPosition();
        // Carries over both deltas, the phase and the inversion, so scrolling over a tip behaves
        // as it does over the list.
        QWheelEvent forwarded(viewport()->mapFromGlobal(global), global, wheel->pixelDelta(),
                              wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted());
        QCoreApplication::sendEvent(viewport(), &forwarded);
        return true;
    }
    default:
        return QTreeWidget::eventFilter(watched, event);
    }
}

bool CConditionListCtrl::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::ToolTip:
        // Our own tips show at once; the toolkit's delayed one is not used.
        return true;
    case QEvent::Leave:
        // A window manager reports a leave when the tip appears under the pointer, although
        // the pointer is still over the cell: the tip stays until the pointer really leaves.
        if (!viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos()))) {
            CancelToolTips();
        }
        break;
    default:
        break;
    }
    return QTreeWidget::viewportEvent(event);
}

// Changes the flag only; a tip already on show stays until CancelToolTips or its timer hides it.
void CConditionListCtrl::EnableToolTips(bool bEnable) {
    bToolTips = bEnable;
}

// Runs on each tick of tipFollow and stops the timer itself once the tip is gone, which covers the
// case where tipTimer hid it.
void CConditionListCtrl::FollowPointer() {
    if (!tipLabel->isVisible()) {
        tipFollow.stop();
        return;
    }
    const QPoint point = viewport()->mapFromGlobal(QCursor::pos());
    // A pointer at rest skips the hit test, which otherwise walks the whole list twenty times a
    // second.
    if (point == lastPointer) {
        return;
    }
    lastPointer = point;
    if (!viewport()->rect().contains(point)) {
        CancelToolTips();
        return;
    }
    UpdateToolTip(point);
}

void CConditionListCtrl::CancelToolTips() {
    tipFollow.stop();
    tipTimer.stop();
    tipLabel->hide();
    // Forgetting the tool lets the same cell show its tip again, unlike a timeout, which keeps the
    // id.
    nCurrentTool = 0;
}

// Rows get their vertical extent from visualRect and their sides from the header, in viewport
// coordinates with the scroll offset taken in. Right and bottom are exclusive: a top of 50 and a
// height of 25 give a bottom of 75. The leading :: picks the free function; without it the member
// would be looked up.
CellHit CConditionListCtrl::CellHitTest(const QPoint& point) const {
    std::vector<CellRect> rows;
    const int nLeft = -header()->offset();
    const int nRight = nLeft + header()->length();
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QRect rect = visualRect(model()->index(i, 0));
        rows.push_back({nLeft, rect.top(), nRight, rect.top() + rect.height()});
    }
    return ::CellHitTest(point.x(), point.y(), rows, GetColumnWidthList(), viewport()->width());
}

// Gives -1 when there is no row, column or record under the point, or when the text fits its
// column. cellRect is written only when a tool id is returned.
int CConditionListCtrl::OnToolHitTest(const QPoint& point, QRect* cellRect) const {
    const CellHit hit = CellHitTest(point);
    const std::vector<ColumnKind> columns = GetColumns();
    if (hit.nRow < 0 || hit.nColumn >= static_cast<int>(columns.size())) {
        return -1;
    }
    const BackupCondition* condition = GetItemData(hit.nRow);
    if (!condition) {
        return -1;
    }
    const int w = GetCellTextWidth(columns[static_cast<std::size_t>(hit.nColumn)], *condition,
                                   GetAllConditions(), modes.nCurDateMode, *localeFormat,
                                   [this](const std::string& text) { return MeasureText(text); });
    if (!NeedsToolTip(columnWidth(hit.nColumn), w)) {
        return -1;
    }
    // QRect takes inclusive corners while the hit's right and bottom are exclusive, so a cell from
    // 100 to 200 ends at 199 and keeps its width of 100.
    if (cellRect) {
        *cellRect = QRect(QPoint(hit.rect.left, hit.rect.top),
                          QPoint(hit.rect.right - 1, hit.rect.bottom - 1));
    }
    return GetCellToolId(hit.nRow, hit.nColumn);
}

// Gives an empty string for a missing row, record or column. If only the lower line has text, the
// result still begins with the line break.
std::string CConditionListCtrl::GetCellText(int nRow, int nColumn) const {
    const std::vector<ColumnKind> columns = GetColumns();
    const BackupCondition* condition = GetItemData(nRow);
    if (!condition || nColumn < 0 || nColumn >= static_cast<int>(columns.size())) {
        return {};
    }
    const CellLines lines = GetCellLines(columns[static_cast<std::size_t>(nColumn)], *condition,
                                         modes.nCurDateMode, *localeFormat);
    if (lines.strLower.empty()) {
        return lines.strUpper;
    }
    return lines.strUpper + "\n" + lines.strLower;
}

// Turns the id back into row and column and looks the record up afresh, so an id whose row no
// longer exists gives an empty text.
std::string CConditionListCtrl::GetToolTipText(int nId) const {
    if (nId <= 0) {
        return {};
    }
    int nRow = 0;
    int nColumn = 0;
    GetCellFromToolId(nId, nRow, nColumn);
    const std::vector<ColumnKind> columns = GetColumns();
    const BackupCondition* condition = GetItemData(nRow);
    if (!condition || nColumn >= static_cast<int>(columns.size())) {
        return {};
    }
    return ::GetToolTipText(columns[static_cast<std::size_t>(nColumn)], *condition,
                            modes.nCurDateMode, *localeFormat);
}

void CConditionListCtrl::UpdateToolTip(const QPoint& point) {
    if (!bToolTips) {
        return;
    }
    const int nId = OnToolHitTest(point);
    // An unchanged id leaves the tip and its countdown alone, so moving within one cell neither
    // flickers nor prolongs it. No tip is id 0 but a miss is -1, so a miss goes on to
    // CancelToolTips.
    if (nId == nCurrentTool) {
        return;
    }
    if (nId < 0) {
        CancelToolTips();
        return;
    }
    ShowToolTip(nId);
}

// Works out the place from the cell, wraps and sizes the text for that screen, and only then moves
// and shows the window, so it does not appear first at an old place or size.
void CConditionListCtrl::ShowToolTip(int nId) {
    int nRow = 0;
    int nColumn = 0;
    GetCellFromToolId(nId, nRow, nColumn);
    int x = 0;
    int y = 0;
    const QRect row = visualRect(model()->index(nRow, 0));
    GetToolTipPosition(nColumn, GetColumnWidthList(), horizontalScrollBar()->value(), row.top(), x,
                       y);
    const QPoint at = viewport()->mapToGlobal(QPoint(x, y));
    QScreen* screen = QGuiApplication::screenAt(at);
    // The cell's corner may lie on no screen, for instance when the window hangs over an edge; the
    // list's own screen is used then.
    if (!screen) {
        screen = this->screen();
    }
    const QRect work = screen ? screen->availableGeometry() : QRect(at, QSize(4096, 4096));

    // Long lines wrap within the tip's widest, which never passes the screen.
    tipLabel->setFont(font());
    // Frame and margin on both sides plus 4 pixels to spare. With a frame and a margin of 1 each
    // that is 2 * (1 + 1) + 4 = 8, so a limit of 400 leaves 392 for text.
    const int nChrome = 2 * (tipLabel->frameWidth() + tipLabel->margin()) + 4;
    const int nMaxWidth = std::min(TOOLTIP_MAX_WIDTH, work.width()) - nChrome;
    const QFontMetrics metrics(font());
    // Measured in the same font the label was just given; with another font the wrapped lines
    // could be wider than the tip.
    const std::vector<std::string> lines =
        WrapToolTipLines(GetToolTipText(nId), nMaxWidth, [&metrics](const std::string& line) {
            return metrics.horizontalAdvance(ToQString(line));
        });
    QStringList shown;
    for (const std::string& line : lines) {
        shown << ToQString(line);
    }
    // Set again for each tip, since the next one may appear on a screen of another width.
    tipLabel->setMaximumWidth(std::min(TOOLTIP_MAX_WIDTH, work.width()));
    tipLabel->setText(shown.join(QLatin1Char('\n')));
    // Not adjustSize(): it holds a window to two thirds of the screen, and cut the lines.
    tipLabel->resize(tipLabel->sizeHint().boundedTo(tipLabel->maximumSize()));
    // Over the cell, and wholly on the screen.
    const WindowRect placed = FitIntoWorkArea(
        {at.x(), at.y(), at.x() + tipLabel->width(), at.y() + tipLabel->height()},
        {work.left(), work.top(), work.left() + work.width(), work.top() + work.height()});
    tipLabel->move(placed.left, placed.top);
    tipLabel->show();
    tipLabel->raise();
    nCurrentTool = nId;
    // Starting a running timer restarts it, so a tip that replaces another gets its full time.
    tipTimer.start();
    // Remembers where the pointer is now, so the first FollowPointer tick does nothing unless it
    // has moved since.
    lastPointer = viewport()->mapFromGlobal(QCursor::pos());
    tipFollow.start();
}
