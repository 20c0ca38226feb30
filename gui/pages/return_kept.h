// A widget that acts on Return (a field that ends its entry there, a list
// that runs its item) leaves the key unaccepted, and the key goes on to the
// dialog, which presses its default button with it: one Return would act
// twice, storing an entry and then refreshing the page over it, or running
// a preset and then running it again. Kept, the key ends where the widget
// acted on it. Main thread only.
#pragma once

class QWidget;

void keep_return(QWidget *widget);
