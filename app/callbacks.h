// The window's entries in the camera object's callback table.
#pragma once

class VistrelX;

void SetApbaseCallbacks(VistrelX *window);
void ClearApbaseCallbacks(VistrelX *window);
// The message box every lower layer talks to the user through; answers the
// Windows-style code of the button pressed.
int ErrorMessage_Callback(void *context, const char *text, unsigned flags);
