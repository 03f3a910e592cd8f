#pragma once

#include <QtGlobal>

#include <string>
#include <vector>

// A dialog described as data: caption, size in dialog units, font and controls. The builder
// (DialogBuilder) turns one into Qt widgets. Positions and sizes are in dialog units.
enum class ControlKind {
    PushButton,
    DefPushButton,
    StaticText,
    GroupBox,
    CheckBox,
    RadioButton,
    EditBox,
    ComboBox, // drop-down with an edit field
    ListBox,
    ListView, // the condition list
    TreeView,
    ProgressBar,
    Icon,
    SizeGrip,
};

// Style bits; a control without them is visible, enabled and left-aligned.
enum ControlStyle : unsigned {
    CS_NONE = 0,
    CS_HIDDEN = 1u << 0,
    CS_DISABLED = 1u << 1,
    CS_CENTER = 1u << 2,
    CS_RIGHT = 1u << 3,
    CS_SUNKEN = 1u << 4,
    CS_BORDER = 1u << 5,
    CS_VSCROLL = 1u << 6,
    CS_HSCROLL = 1u << 7,
    CS_AUTOHSCROLL = 1u << 8,
    CS_TABSTOP = 1u << 9,
    CS_GROUP = 1u << 10,
    CS_NOTIFY = 1u << 11,
    CS_NOINTEGRALHEIGHT = 1u << 12,
    CS_READONLY = 1u << 13,
    CS_MULTILINE = 1u << 14,
    CS_HASBUTTONS = 1u << 15,
    CS_HASLINES = 1u << 16,
    CS_LINESATROOT = 1u << 17,
    CS_AUTOCHECK = 1u << 18,
};

struct DialogControl {
    int nId; // -1 for a control without an id (a label)
    ControlKind kind;
    std::string text;
    int x;
    int y;
    int cx;
    int cy;
    unsigned nStyles = CS_NONE;
};

struct DialogTemplate {
    int nId;
    std::string caption;
    int cx;
    int cy;
    std::string fontFamily;              // "ＭＳ Ｐゴシック"
    int nPointSize;                      // 9
    std::vector<DialogControl> controls; // in tab order
    // The window's catalogue context of the texts (the dialog's class, as its tr() has it);
    // a template without one is shown as it is written.
    const char* pszContext = nullptr;
};

// One per dialog, each defined in res/templates/Template<id>.cpp.
extern const DialogTemplate kTemplate100; // CAboutDlg
extern const DialogTemplate kTemplate102; // CMainDlg
extern const DialogTemplate kTemplate129; // CConditionDlg
extern const DialogTemplate kTemplate131; // CNameDlg
extern const DialogTemplate kTemplate132; // CLogDlg
extern const DialogTemplate kTemplate134; // COptionDlg
extern const DialogTemplate kTemplate135; // CRestoreDlg
