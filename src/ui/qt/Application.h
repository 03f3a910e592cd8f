#pragma once

class QDialog;

// Sets up the running QApplication for the program: its resources, and its lifetime, which
// is the main window's and not that of the last visible window.
void PrepareApplication();

// Shows the main window and runs the application's loop until the window is done; returns
// its result. QDialog::exec() would not do: its loop ends whenever the window is hidden, and
// the main window hides itself while the condition dialog is open.
int RunMainWindow(QDialog& dlg);
