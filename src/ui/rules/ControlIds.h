#pragma once

// The control ids of the dialogs, named once. The numbers are the templates' own and each
// widget's objectName, so tests and the templates name the same control; ids repeat across
// dialogs (1018 is the condition list in the main window and the confirm button of the
// restore dialog), never within one. IDOK (1) and IDCANCEL (2) are in platform/MessageIds.h.
enum ControlId : int {
    // Shared by the dialogs that have a help button.
    IDC_HELP = 1017,

    // Main window (template 102).
    IDC_MAIN_DEFAULT = 1000, // hidden default button, takes Enter
    IDC_GROUP_LIST = 1001,
    IDC_GROUP_ADD = 1002,
    IDC_GROUP_RENAME = 1003,
    IDC_GROUP_DELETE = 1004,
    IDC_GROUP_UP = 1005,
    IDC_GROUP_DOWN = 1006,
    IDC_GROUP_SORT = 1007,
    IDC_STATUS = 1008,
    IDC_PROGRESS = 1009,
    IDC_EXECUTE = 1010,
    IDC_ABORT = 1011,
    IDC_EDIT = 1012,
    IDC_NEW = 1013,
    IDC_DELETE = 1014,
    IDC_UP = 1015,
    IDC_DOWN = 1016,
    IDC_CONDITION_LIST = 1018,
    IDC_LOG = 1019,
    IDC_OPTION = 1020,
    IDC_RESTORE = 1047,
    IDC_SIZE_GRIP = 2000, // made at run time, not in the template

    // Condition settings (template 129) and name input (template 131).
    IDC_NAME = 1021,
    IDC_PATH_UP = 1022,
    IDC_FROM_LABEL = 1023,
    IDC_FROM = 1024,
    IDC_FROM_BROWSE = 1025,
    IDC_TO_LABEL = 1026,
    IDC_TO = 1027,
    IDC_TO_BROWSE = 1028,
    IDC_PATH_DOWN = 1029,
    IDC_TARGET_LABEL = 1030,
    IDC_TARGET = 1031,
    IDC_EXCLUDE_LABEL = 1032,
    IDC_EXCLUDE = 1033,
    IDC_SUBFOLDER = 1034,
    IDC_SYNC = 1035,
    IDC_TOPMOST = 1036,

    // Log and plan view (template 132).
    IDC_LOG_TREE = 1037,

    // Option settings (template 134).
    IDC_TRUSH_SYNC = 1038,
    IDC_TRUSH_RENEW = 1039,
    IDC_SORT_NO_GROUP = 1040,
    IDC_NO_HIDE_MAIN = 1041,
    IDC_DATE_LEFT = 1042,
    IDC_DATE_RIGHT = 1043,
    IDC_DATE_COLUMN = 1045,
    IDC_DATE_HIDDEN = 1048,
    IDC_SHOW_OPTION_COLUMN = 1050,
    IDC_SYNC_WARN = 1051,
    IDC_SYMLINK_KEEP = 1052,
    IDC_SYMLINK_FOLLOW = 1053,
    IDC_SYMLINK_SKIP = 1054,
    IDC_SIZE_CHANGE = 1055,
    IDC_KEEP_VERSIONS = 1056,
    IDC_VERSION_DAYS = 1057,
    IDC_VERSION_COUNT = 1058,
    IDC_VERSIONS_FOLDER = 1059,

    // Restore (template 135).
    IDC_USE_TARGET = 1044,
    IDC_USE_EXCLUDE = 1046,
    IDC_USE_SYNC = 1049,
    IDC_RESTORE_CONFIRM = 1018,
    IDC_RESTORE_AS_OF = 1060,
};
