#pragma once

#include <QString>
#include <QWidget>

// Help contexts of the windows that have a help button.
enum HelpContext : int {
    HELP_MAIN = 8,       // the main window
    HELP_RESTORE = 10,   // the restore dialog
    HELP_CONDITION = 12, // the condition settings dialog
    HELP_OPTION = 16,    // the option settings dialog
};

// The resource page of a help context, e.g. "qrc:/help/8.html"; empty for an unknown one.
QString HelpPageUrl(int nContext);

// Opens the help window at the page of nContext, or brings an open one to that page. The
// window belongs to parent's top-level window, so that it stays usable while that dialog runs
// modally; an unknown context shows nothing.
void ShowHelp(QWidget* parent, int nContext);

// Closes every help window that is open.
void CloseAllHelp();

// The help windows that are open now (for tests).
int CountOpenHelp();
