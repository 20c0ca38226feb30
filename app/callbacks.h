// The window's entries in the camera object's callback table.
#pragma once

class VistrelX;

void SetApbaseCallbacks(VistrelX *window);
void ClearApbaseCallbacks(VistrelX *window);
// Message-box flag words as every caller passes them: the low four bits
// choose the buttons (and a default icon), bits 4 to 7 may override the icon.
enum : unsigned {
    BOX_OK = 0x0,
    BOX_OK_CANCEL = 0x1,
    BOX_ABORT_RETRY_IGNORE = 0x2,
    BOX_YES_NO_CANCEL = 0x3,
    BOX_YES_NO = 0x4,
    BOX_RETRY_CANCEL = 0x5,
    BOX_CANCEL_RETRY_IGNORE = 0x6,
    BOX_KIND_MASK = 0xF,
    BOX_ICON_WARNING = 0x10,
    BOX_ICON_QUESTION = 0x20,
    BOX_ICON_CRITICAL = 0x30,
    BOX_ICON_INFORMATION = 0x40,
    BOX_ICON_MASK = 0xF0,
};

// The answers: the code of the button pressed.
enum {
    BOX_ANSWER_OK = 1,
    BOX_ANSWER_CANCEL = 2,
    BOX_ANSWER_ABORT = 3,
    BOX_ANSWER_RETRY = 4,
    BOX_ANSWER_IGNORE = 5,
    BOX_ANSWER_YES = 6,
    BOX_ANSWER_NO = 7,
    BOX_ANSWER_CLOSE = 8,
    BOX_ANSWER_HELP = 9,
};

// The message box every lower layer talks to the user through; answers the
// code of the button pressed. Any thread may ask: the box is shown on the
// window's thread.
int ErrorMessage_Callback(void *context, const char *text, unsigned flags);
// The choice dialog: the 1-based choice (0 for none or Skip This) when
// accepted, -1 when cancelled. Any thread may ask, as for the box.
int MultipleChoice_Callback(void *context, const char *prompt, const char *choices);
// A line in the console's error stream: the window's thread did not come in
// time to what a script's thread asked (named by `asked`), with what
// happened instead.
void TellWindowLate(VistrelX *window, const char *asked, const char *outcome);
