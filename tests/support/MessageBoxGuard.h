#pragma once

#include "platform/MessageIds.h"
#include "ui/qt/MessageBox.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

// Answers every message box in place of the user while it lives, and notes each box's text
// and type; the hook that was set before comes back at its end.
class MessageBoxGuard {
public:
    explicit MessageBoxGuard(int nDefaultAnswer = IDOK) : nAnswer(nDefaultAnswer) {
        previous = SetMessageBoxHook([this](const QString& text, int nType) {
            texts.push_back(text.toStdString());
            types.push_back(nType);
            if (onBox) {
                onBox();
            }
            if (answers.empty()) {
                return nAnswer;
            }
            const int nNext = answers.front();
            answers.erase(answers.begin());
            return nNext;
        });
    }
    ~MessageBoxGuard() { SetMessageBoxHook(previous); }
    MessageBoxGuard(const MessageBoxGuard&) = delete;
    MessageBoxGuard& operator=(const MessageBoxGuard&) = delete;

    std::vector<std::string> texts; // every box's text, in order
    std::vector<int> types;         // and its MB_* type
    std::vector<int> answers;       // the next answers, taken in order
    int nAnswer;                    // the answer once answers is used up
    std::function<void()> onBox;    // runs as each box comes up, before it is answered

private:
    MessageBoxHook previous;
};

// The real message boxes while it lives, for tests that drive the boxes themselves.
class RealMessageBoxes {
public:
    RealMessageBoxes() : previous(SetMessageBoxHook({})) {}
    ~RealMessageBoxes() { SetMessageBoxHook(previous); }
    RealMessageBoxes(const RealMessageBoxes&) = delete;
    RealMessageBoxes& operator=(const RealMessageBoxes&) = delete;

private:
    MessageBoxHook previous;
};
