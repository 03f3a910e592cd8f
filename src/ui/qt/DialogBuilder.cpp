#include "ui/qt/DialogBuilder.h"

#include "ui/rules/ControlIds.h"
#include "ui/rules/DialogRules.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSizeGrip>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>

QFont DialogFont(const DialogTemplate& tmpl) {
    QFont font;
    QStringList families;
    families << QString::fromStdString(tmpl.fontFamily) << QStringLiteral("MS PGothic")
             << QStringLiteral("IPAPGothic") << QStringLiteral("IPAGothic");
    families.removeDuplicates();
    font.setFamilies(families);
    font.setPointSize(tmpl.nPointSize > 0 ? tmpl.nPointSize : 9);
    return font;
}

QSize DialogBaseUnits(const QFont& font) {
    // The average width is taken the way the dialog manager does: over the 52 Latin letters,
    // rounded.
    const QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int nWidth = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    return QSize(std::max(1, nWidth), std::max(1, metrics.height()));
}

static int MulDiv(int value, int mul, int div) {
    return static_cast<int>(std::lround(static_cast<double>(value) * mul / div));
}

QRect DialogUnitsToPixels(const QFont& font, const QRect& units) {
    const QSize base = DialogBaseUnits(font);
    return QRect(MulDiv(units.x(), base.width(), 4), MulDiv(units.y(), base.height(), 8),
                 MulDiv(units.width(), base.width(), 4), MulDiv(units.height(), base.height(), 8));
}

QRect DialogUnitsToPixels(const QWidget* dialog, const QRect& units) {
    return DialogUnitsToPixels(dialog->font(), units);
}

QRect DialogUnitsToPixels(const QWidget* dialog, int x, int y, int cx, int cy) {
    return DialogUnitsToPixels(dialog->font(), QRect(x, y, cx, cy));
}

QString TemplateText(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString TemplateText(const DialogTemplate& tmpl, const std::string& text) {
    if (!tmpl.pszContext || text.empty()) {
        return TemplateText(text);
    }
    return QCoreApplication::translate(tmpl.pszContext, text.c_str());
}

namespace {

// A window manager may offer to minimise a dialog that asked for no such button (openbox
// does). A modal dialog out of sight leaves its owner waiting for something nobody sees, so
// it comes back at once, unless its owner went out of sight with it.
class CKeepModalShown : public QObject {
public:
    explicit CKeepModalShown(QDialog* dialog) : pDialog(dialog) {
        dialog->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != pDialog || event->type() != QEvent::WindowStateChange ||
            !pDialog->isMinimized()) {
            return false;
        }
        const QWidget* owner =
            pDialog->parentWidget() ? pDialog->parentWidget()->window() : nullptr;
        if (!owner || !owner->isMinimized()) {
            QTimer::singleShot(0, pDialog, [dialog = pDialog] {
                if (dialog->isMinimized()) {
                    dialog->showNormal();
                    dialog->raise();
                    dialog->activateWindow();
                }
            });
        }
        return false;
    }

private:
    QDialog* pDialog;
};

} // namespace

int ExecDialog(QDialog* dialog) {
    if (dialog->parentWidget() && !dialog->testAttribute(Qt::WA_SetWindowModality)) {
        dialog->setWindowModality(Qt::WindowModal);
    }
    CKeepModalShown keepShown(dialog);
    return dialog->exec();
}

void SetFixedDialogHints(QWidget* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::MSWindowsFixedSizeDialogHint);
}

QString AccessibleText(const QString& text) {
    QString plain = text;
    // The Japanese form puts the mnemonic in brackets after the text: "名前(&N)".
    static const QRegularExpression bracketed(QStringLiteral("\\(&[^)]\\)"));
    plain.remove(bracketed);
    plain.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    plain.remove(QLatin1Char('&'));
    plain.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return plain.trimmed();
}

// A wrapped text that needs more lines than its template gives it pushes everything below it
// down, and the dialog grows by as much: the template was laid out for narrower fonts and
// shorter languages.
static void MakeRoomForTexts(QWidget* dialog, const std::vector<QWidget*>& built) {
    int nGrown = 0;
    for (QWidget* widget : built) {
        auto* label = qobject_cast<QLabel*>(widget);
        const bool bTable = label && label->textFormat() == Qt::RichText;
        if (!label || (!label->wordWrap() && !bTable)) {
            continue;
        }
        if (!bTable && label->height() < 2 * label->fontMetrics().height() &&
            label->heightForWidth(label->width()) < 2 * label->fontMetrics().height()) {
            // A one-line text that found room on its line.
            continue;
        }
        const int nNeeded = label->heightForWidth(label->width());
        const int nMissing = nNeeded - label->height();
        if (nMissing <= 0) {
            continue;
        }
        const int nBottom = label->y() + label->height();
        for (QWidget* other : built) {
            if (other != label && other->y() >= nBottom) {
                other->move(other->x(), other->y() + nMissing);
            }
        }
        label->resize(label->width(), nNeeded);
        nGrown += nMissing;
    }
    if (nGrown > 0) {
        dialog->setFixedSize(dialog->width(), dialog->height() + nGrown);
    }
}

// A control the template or its dialog hid (a control not shown yet is not hidden).
static bool IsHiddenControl(const QWidget* widget) {
    return widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide);
}

// The width a button's text needs, or 0 while the text is whole in it: the text and the
// style's margin inside the button's frame.
static int ButtonNeed(const QPushButton* button, const QStringList& texts) {
    const QStyle* style = button->style();
    const int nFrame = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
    const int nMargin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    int nText = 0;
    for (const QString& text : texts) {
        nText = std::max(nText, button->fontMetrics().size(Qt::TextShowMnemonic, text).width());
    }
    return nText + nFrame > button->width() ? nText + nFrame + nMargin : 0;
}

// The width a text of a control needs, over every text it may show; 0 for none.
static int TextNeed(QWidget* widget, const QStringList& alternatives) {
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return ButtonNeed(button, QStringList{button->text()} + alternatives);
    }
    if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QRadioButton*>(widget)) {
        return widget->sizeHint().width();
    }
    if (auto* box = qobject_cast<QGroupBox*>(widget)) {
        return box->title().isEmpty() ? 0 : box->minimumSizeHint().width();
    }
    auto* label = qobject_cast<QLabel*>(widget);
    if (!label || label->textFormat() != Qt::PlainText || !label->pixmap().isNull()) {
        return 0;
    }
    if (!label->wordWrap()) {
        // Measured as the label shows each of its texts.
        const QString own = label->text();
        int nNeeded = label->sizeHint().width();
        for (const QString& text : alternatives) {
            label->setText(text);
            nNeeded = std::max(nNeeded, label->sizeHint().width());
        }
        label->setText(own);
        return nNeeded;
    }
    if (label->height() >= 2 * label->fontMetrics().height()) {
        return 0;
    }
    const QFontMetrics metrics = label->fontMetrics();
    const int nFlags =
        label->buddy() || label->text().contains(QLatin1Char('&')) ? Qt::TextShowMnemonic : 0;
    return metrics.size(nFlags, label->text()).width() + 2 * label->frameWidth() +
           2 * std::max(0, label->margin()) + 1;
}

// Texts in this font and language may need more room than the template gives them: each
// control widens to its text, and the dialog makes room for it (GrowForTexts).
static void MakeRoomForWidths(QWidget* dialog, const std::vector<QWidget*>& built,
                              const TextAlternatives& alternatives) {
    std::vector<GrowBox> boxes;
    for (QWidget* widget : built) {
        QStringList others;
        for (const auto& [nId, text] : alternatives) {
            if (widget->objectName() == QString::number(nId)) {
                others << text;
            }
        }
        const QRect rect = widget->geometry();
        const auto* label = qobject_cast<QLabel*>(widget);
        // A button across a new column moves with its row; anything else widens, which a
        // text or a box shows only as room.
        const bool bStretch = !qobject_cast<QPushButton*>(widget);
        boxes.push_back({rect.x(), rect.y(), rect.width(), rect.height(),
                         IsHiddenControl(widget) ? 0 : TextNeed(widget, others),
                         qobject_cast<QGroupBox*>(widget) != nullptr, label && label->wordWrap(),
                         bStretch});
    }
    int nWidth = dialog->width();
    const int nGap = DialogBaseUnits(dialog->font()).width();
    GrowForTexts(boxes, nWidth, nGap);
    for (std::size_t i = 0; i < built.size(); ++i) {
        built[i]->setGeometry(boxes[i].x, boxes[i].y, boxes[i].cx, boxes[i].cy);
    }
    if (nWidth != dialog->width()) {
        dialog->setFixedSize(nWidth, dialog->height());
    }
}

// A title bar shows the icon and the window manager's buttons beside the caption: a dialog too
// narrow for its caption widens, and its controls spread with it.
static void MakeRoomForCaption(QWidget* dialog, const std::vector<QWidget*>& built) {
    QFont title = dialog->font();
    title.setBold(true);
    const QFontMetrics metrics(title);
    const int nNeeded =
        CaptionRoomWidth(metrics.horizontalAdvance(dialog->windowTitle()), metrics.height());
    const int nOld = dialog->width();
    if (nNeeded <= nOld) {
        return;
    }
    for (QWidget* widget : built) {
        const bool bStretch = qobject_cast<QLineEdit*>(widget) ||
                              qobject_cast<QComboBox*>(widget) || qobject_cast<QLabel*>(widget) ||
                              qobject_cast<QGroupBox*>(widget) ||
                              qobject_cast<QAbstractItemView*>(widget);
        const ControlSpan span =
            WidenControl({widget->x(), widget->width()}, nOld, nNeeded, bStretch);
        widget->setGeometry(span.x, widget->y(), span.cx, widget->height());
    }
    dialog->setFixedSize(nNeeded, dialog->height());
}

static Qt::Alignment TextAlignment(unsigned nStyles) {
    if (nStyles & CS_CENTER) {
        return Qt::AlignHCenter | Qt::AlignVCenter;
    }
    if (nStyles & CS_RIGHT) {
        return Qt::AlignRight | Qt::AlignTop;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

// A text laid out in columns with tab stops ("Shift:\t\t\"*.txt\"") is shown as a table of
// two columns, the first cell of each line and the rest, so that the columns line up in any
// font. A screen reader reads the lines with the tabs as spaces.
static void ShowAsTable(QLabel* label, const QString& text) {
    QString html = QStringLiteral("<table cellspacing=0 cellpadding=0>");
    QStringList plain;
    for (const QString& line : text.split(QLatin1String("\r\n"))) {
        const QStringList cells = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
        html += QStringLiteral("<tr><td style=\"padding-left:1px; padding-right:6px\">%1</td>"
                               "<td>%2</td></tr>")
                    .arg(cells.value(0).toHtmlEscaped(),
                         cells.mid(1).join(QLatin1Char(' ')).toHtmlEscaped());
        plain << cells.join(QLatin1Char(' '));
    }
    html += QStringLiteral("</table>");
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    label->setWordWrap(false);
    label->setMargin(0);
    // An indent would count above and below a top-aligned text as well.
    label->setIndent(0);
    label->setAccessibleName(plain.join(QLatin1Char('\n')));
}

static QWidget* MakeDefaultControl(const DialogControl& control, const QString& text,
                                   QWidget* parent) {
    switch (control.kind) {
    case ControlKind::PushButton:
    case ControlKind::DefPushButton: {
        auto* button = new QPushButton(text, parent);
        // Only the template's default button takes Enter.
        button->setAutoDefault(false);
        button->setDefault(control.kind == ControlKind::DefPushButton);
        return button;
    }
    case ControlKind::StaticText: {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(TextAlignment(control.nStyles));
        label->setWordWrap(!(control.nStyles & CS_CENTER));
        if (text.contains(QLatin1Char('\t'))) {
            ShowAsTable(label, text);
        }
        if (control.nStyles & CS_SUNKEN) {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        } else if (control.nStyles & CS_BORDER) {
            label->setFrameStyle(QFrame::Box | QFrame::Plain);
        }
        return label;
    }
    case ControlKind::GroupBox:
        return new QGroupBox(text, parent);
    case ControlKind::CheckBox:
        return new QCheckBox(text, parent);
    case ControlKind::RadioButton:
        return new QRadioButton(text, parent);
    case ControlKind::EditBox: {
        if (control.nStyles & CS_MULTILINE) {
            auto* edit = new QPlainTextEdit(parent);
            edit->setPlainText(text);
            edit->setReadOnly(control.nStyles & CS_READONLY);
            return edit;
        }
        auto* edit = new QLineEdit(text, parent);
        edit->setReadOnly(control.nStyles & CS_READONLY);
        edit->setAlignment(control.nStyles & CS_RIGHT    ? Qt::AlignRight
                           : control.nStyles & CS_CENTER ? Qt::AlignHCenter
                                                         : Qt::AlignLeft);
        return edit;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setDuplicatesEnabled(true);
        return combo;
    }
    case ControlKind::ListBox:
        return new QListWidget(parent);
    case ControlKind::ListView: {
        auto* view = new QTreeWidget(parent);
        view->setRootIsDecorated(false);
        view->setItemsExpandable(false);
        view->header()->setSectionsMovable(false);
        return view;
    }
    case ControlKind::TreeView: {
        auto* view = new QTreeWidget(parent);
        view->setHeaderHidden(true);
        view->setRootIsDecorated((control.nStyles & CS_LINESATROOT) != 0);
        return view;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setTextVisible(false);
        bar->setRange(0, 100);
        bar->setValue(0);
        return bar;
    }
    case ControlKind::Icon: {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return label;
    }
    case ControlKind::SizeGrip:
        return new QSizeGrip(parent);
    }
    return new QWidget(parent);
}

QSize MeasuredTemplateSize(const QWidget* dialog, const DialogTemplate& tmpl) {
    const QRect client = DialogUnitsToPixels(dialog, QRect(0, 0, tmpl.cx, tmpl.cy));
    // Controls without an id (labels, frames) share the name "-1" and come in template order.
    const QList<QWidget*> unnamed =
        dialog->findChildren<QWidget*>(QStringLiteral("-1"), Qt::FindDirectChildrenOnly);
    qsizetype nUnnamed = 0;
    std::vector<ControlExtent> extents;
    for (const DialogControl& control : tmpl.controls) {
        const QWidget* widget = control.nId == -1
                                    ? unnamed.value(nUnnamed++)
                                    : dialog->findChild<QWidget*>(QString::number(control.nId));
        if (!widget || (control.nStyles & CS_HIDDEN)) {
            continue;
        }
        const QRect placed =
            DialogUnitsToPixels(dialog, QRect(control.x, control.y, control.cx, control.cy));
        const QRect built = widget->geometry();
        extents.push_back({{placed.x(), placed.width()},
                           {placed.y(), placed.height()},
                           {built.x(), built.width()},
                           {built.y(), built.height()}});
    }
    const DialogSize size = MeasuredDialogSize(client.width(), client.height(), extents);
    return QSize(size.nWidth, size.nHeight);
}

// One pass over the template in tab order: label buddies and radio groups depend on the
// controls before them, so the pass keeps that state in one place.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void BuildDialog(QWidget* dialog, const DialogTemplate& tmpl, const ControlFactory& factory,
                 const TextAlternatives& alternatives) {
    dialog->setFont(DialogFont(tmpl));
    dialog->setWindowTitle(TemplateText(tmpl, tmpl.caption));
    const QRect client = DialogUnitsToPixels(dialog, QRect(0, 0, tmpl.cx, tmpl.cy));
    dialog->setFixedSize(client.size());
    if (qobject_cast<QDialog*>(dialog)) {
        SetFixedDialogHints(dialog);
    }
    std::vector<QWidget*> built;

    QWidget* previous = nullptr;
    QLabel* pendingBuddy = nullptr;
    QButtonGroup* radioGroup = nullptr;
    for (const DialogControl& control : tmpl.controls) {
        QWidget* widget = factory ? factory(control, dialog) : nullptr;
        if (!widget) {
            widget = MakeDefaultControl(control, TemplateText(tmpl, control.text), dialog);
        }
        widget->setParent(dialog);
        widget->setObjectName(QString::number(control.nId));

        QRect rect =
            DialogUnitsToPixels(dialog, QRect(control.x, control.y, control.cx, control.cy));
        if (control.kind == ControlKind::ComboBox) {
            // The template's height includes the dropped list; the closed box is one line.
            rect.setHeight(std::min(rect.height(), widget->sizeHint().height()));
        }
        widget->setGeometry(rect);
        built.push_back(widget);

        if (control.nStyles & CS_DISABLED) {
            widget->setEnabled(false);
        }
        if (control.nStyles & CS_HIDDEN) {
            widget->setHidden(true);
            // Out of sight, a control must not be a stop of the keyboard or of a screen
            // reader walking the focusable controls.
            widget->setFocusPolicy(Qt::NoFocus);
        }

        // A label's mnemonic moves the focus to the next control that takes it.
        if (pendingBuddy && control.kind != ControlKind::StaticText &&
            control.kind != ControlKind::GroupBox) {
            pendingBuddy->setBuddy(widget);
            // A screen reader names the field by its label, and the parts of a drop-down
            // field with it.
            const QString name = AccessibleText(pendingBuddy->text());
            widget->setAccessibleName(name);
            if (auto* combo = qobject_cast<QComboBox*>(widget); combo && combo->lineEdit()) {
                combo->lineEdit()->setAccessibleName(name);
                combo->view()->setAccessibleName(name);
            }
            pendingBuddy = nullptr;
        }
        if (control.kind == ControlKind::StaticText &&
            control.text.find('&') != std::string::npos) {
            pendingBuddy = static_cast<QLabel*>(widget);
        }

        // Each run of radio buttons that starts with a group style is one exclusive group.
        if (control.kind == ControlKind::RadioButton) {
            if (!radioGroup || (control.nStyles & CS_GROUP)) {
                radioGroup = new QButtonGroup(dialog);
            }
            radioGroup->addButton(static_cast<QRadioButton*>(widget));
        } else if (control.nStyles & CS_GROUP) {
            radioGroup = nullptr;
        }

        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previous) {
                QWidget::setTabOrder(previous, widget);
            }
            previous = widget;
        }
    }
    MakeRoomForWidths(dialog, built, alternatives);
    MakeRoomForTexts(dialog, built);
    if (qobject_cast<QDialog*>(dialog)) {
        MakeRoomForCaption(dialog, built);
    }
    const QSize measured = MeasuredTemplateSize(dialog, tmpl);
    if (measured.width() > dialog->width() || measured.height() > dialog->height()) {
        dialog->setFixedSize(measured.expandedTo(dialog->size()));
    }

    // F1 does what the window's help button does.
    if (auto* help = FindControl<QPushButton>(dialog, IDC_HELP)) {
        auto* key = new QShortcut(QKeySequence(Qt::Key_F1), dialog);
        QObject::connect(key, &QShortcut::activated, help, [help] {
            if (help->isEnabled()) {
                help->click();
            }
        });
    }
}
