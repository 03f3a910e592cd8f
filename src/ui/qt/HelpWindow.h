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

// Opens the help window at the page of nContext, or brings the open one to that page. The
// window has no owner whichever window asked (parent only says who asked): it stays when that
// dialog closes and stays usable while dialogs are modal. It opens beside the window that asked,
// on that window's screen. Esc closes it. An unknown context shows nothing.
void ShowHelp(QWidget* parent, int nContext);

// The settings file the program uses, shown at the top of the help window; bBesideExe says it
// is the one beside the program. Nothing is shown while path is empty.
void SetSettingsFileShown(const QString& path, bool bBesideExe);

// The help window and its page view, nullptr while none is open.
QWidget* GetHelpWindow();
class QTextBrowser;
QTextBrowser* GetHelpBrowser();

// Closes every help window that is open.
void CloseAllHelp();

// The help windows that are open now (for tests).
int CountOpenHelp();
