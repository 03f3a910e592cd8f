#include "ui/qt/LogDlg.h"

#include "engine/LogTree.h"
#include "platform/AtomicFile.h"
#include "platform/MessageIds.h"
#include "platform/Paths.h"
#include "platform/Translation.h"
#include "ui/qt/DialogBuilder.h"
#include "ui/qt/DialogTemplate.h"
#include "ui/qt/MessageBox.h"
#include "ui/rules/ControlIds.h"
#include "ui/rules/WindowTexts.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

// Builds an item with its whole subtree before it joins the view: items outside a view cost
// no layout, so a tree of a hundred thousand items is made in one walk (which keeps a stack of
// its own, so that a log thousands of folders deep does not recurse). Each level's items join
// their parent together once the level is done.
static QTreeWidgetItem* MakeItem(const LogNode& root) {
    struct Pass {
        struct Level {
            QTreeWidgetItem* item = nullptr;
            QList<QTreeWidgetItem*> children;
        };
        using Walk = CTreeWalk<const std::vector<LogNode>, Level>;

        static QTreeWidgetItem* Make(const LogNode& node) {
            auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(node.strText)});
            if (!node.Reason().empty()) {
                // The path that failed with the reason: which side refused is not in the item.
                item->setToolTip(0, QString::fromStdString(ReasonLine(node)));
                // A screen reader says it with the item, as the line below the tree shows it.
                item->setData(0, Qt::AccessibleDescriptionRole, item->toolTip(0));
            }
            return item;
        }
        static WalkStep Enter(Walk& walk) {
            walk.Top().children.reserve(static_cast<qsizetype>(walk.Folder().size()));
            return WalkStep::Next;
        }
        static WalkStep Visit(Walk& walk, const LogNode& child) {
            QTreeWidgetItem* item = Make(child);
            walk.Top().children.append(item);
            if (!child.children.empty()) {
                walk.Into(child, Level{item, {}});
            }
            return WalkStep::Next;
        }
        static WalkStep Leave(Walk& walk) {
            if (!walk.Top().children.isEmpty()) {
                walk.Top().item->addChildren(walk.Top().children);
            }
            return WalkStep::Next;
        }
    } pass;
    QTreeWidgetItem* top = Pass::Make(root);
    Pass::Walk walk(root.children, Pass::Level{top, {}});
    walk.Run(pass);
    return top;
}

CLogDlg::CLogDlg(QWidget* parent) : QDialog(parent) {
    BuildDialog(this, kTemplate132);
    treeLog = FindControl<QTreeWidget>(this, IDC_LOG_TREE);
    // Every row is one line of text; equal heights spare measuring each item.
    treeLog->setUniformRowHeights(true);
    treeLog->setSortingEnabled(false); // the levels come sorted, the roots in run order
    // The reason of the selected item, on one line below the tree, which gives up that line.
    labelReason = new QLabel(this);
    labelReason->setObjectName(QStringLiteral("LogReason"));
    labelReason->setAccessibleName(tr("失敗の理由"));
    labelReason->setTextFormat(Qt::PlainText);
    const int nLine = QFontMetrics(labelReason->font()).height() + 2;
    QRect tree = treeLog->geometry();
    tree.setHeight(tree.height() - nLine);
    treeLog->setGeometry(tree);
    labelReason->setGeometry(tree.left(), tree.bottom() + 2, tree.width(), nLine);
    connect(treeLog, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
                labelReason->setText(current ? current->toolTip(0) : QString());
                labelReason->setToolTip(labelReason->text());
            });
    // The latest log file, left of the buttons where the hidden OK leaves room in the log view.
    auto* buttonClose = FindControl<QPushButton>(this, IDCANCEL);
    buttonLatest = new QPushButton(tr("最新のログファイル(&F)..."), this);
    buttonLatest->setObjectName(QStringLiteral("LatestLog"));
    const QRect close = buttonClose->geometry();
    const int nRoom = close.left() - tree.left() - close.height() / 2;
    buttonLatest->setGeometry(tree.left(), close.top(),
                              std::min(buttonLatest->sizeHint().width(), nRoom), close.height());
    buttonLatest->hide();
    connect(buttonLatest, &QPushButton::clicked, this, &CLogDlg::OnLatestLog);
    connect(FindControl<QPushButton>(this, IDOK), &QPushButton::clicked, this, &QDialog::accept);
    connect(FindControl<QPushButton>(this, IDCANCEL), &QPushButton::clicked, this,
            &QDialog::reject);
}

int CLogDlg::DoModal() {
    OnInitDialog();
    return ExecDialog(this) == QDialog::Accepted ? IDOK : IDCANCEL;
}

void CLogDlg::OnInitDialog() {
    setWindowTitle(QString::fromStdString(LogCaption(nMode)));
    treeLog->setAccessibleName(windowTitle());
    auto* buttonOk = FindControl<QPushButton>(this, IDOK);
    auto* buttonCancel = FindControl<QPushButton>(this, IDCANCEL);
    if (nMode == LOG_MODE_PLAN) {
        buttonOk->setText(tr("実行"));
        buttonOk->setVisible(true);
        buttonOk->setFocusPolicy(Qt::StrongFocus);
    } else {
        buttonOk->setVisible(false);
        buttonOk->setFocusPolicy(Qt::NoFocus);
        // With OK hidden, Enter closes the view.
        buttonCancel->setDefault(true);
    }
    buttonCancel->setText(QString::fromStdString(LogCancelText(nMode)));

    const bool bLatest = nMode != LOG_MODE_PLAN && !strLatestLogPath.empty();
    buttonLatest->setVisible(bLatest);
    // Hidden, it must not be one more stop for the keyboard or a screen reader.
    buttonLatest->setFocusPolicy(bLatest ? Qt::StrongFocus : Qt::NoFocus);
    buttonLatest->setToolTip(QString::fromStdString(strLatestLogPath));

    treeLog->clear();
    labelReason->clear();
    // The closing item of an aborted run is the window's own text.
    std::vector<LogNode> roots;
    if (pRunLists) {
        roots = BuildLogTree(*pRunLists, nMode, false);
    }
    if (bAborted) {
        roots.push_back(LogNode{Tr(kTextAborted), {}});
    }
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(roots.size()));
    for (const LogNode& root : roots) {
        items.append(MakeItem(root));
    }
    treeLog->setUpdatesEnabled(false);
    treeLog->addTopLevelItems(items);
    treeLog->setUpdatesEnabled(true);
}

// The file as it is, read-only, in a window of its own that can be made larger.
void CLogDlg::OnLatestLog() {
    const FsResultOr<std::string> read = ReadWholeFile(strLatestLogPath);
    if (!read) {
        // A file that is gone is named by its path; any other failure says why.
        const std::string error =
            IsMissingFile(read.Result()) ? strLatestLogPath : read.Result().Message();
        AfxMessageBox(this,
                      tr("ログファイルを読み込めませんでした: ") + QString::fromStdString(error),
                      MB_ICONERROR);
        return;
    }
    const std::string& text = *read;
    QDialog view(this);
    view.setObjectName(QStringLiteral("LogFileView"));
    view.setWindowTitle(QString::fromStdString(GetFileName(strLatestLogPath)));
    auto* textView = new QPlainTextEdit(&view);
    textView->setObjectName(QStringLiteral("LogFileText"));
    textView->setReadOnly(true);
    textView->setLineWrapMode(QPlainTextEdit::NoWrap);
    textView->setPlainText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    auto* buttons = new QDialogButtonBox(&view);
    QPushButton* close = buttons->addButton(tr("閉じる"), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, &view, &QDialog::reject);
    auto* layout = new QVBoxLayout(&view);
    layout->addWidget(textView);
    layout->addWidget(buttons);
    view.resize(std::max(width(), 640), std::max(height(), 480));
    ExecDialog(&view);
}
