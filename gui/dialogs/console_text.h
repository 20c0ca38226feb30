// Console text that a worker thread hands to a pane: a heap copy, carried by
// a queued signal when the producer is not the main thread, and freed by the
// pane's slot once the text is appended.
#pragma once

#include "devicelib/mi_thread_checker.h"

#include <QTextCursor>

#include <cstring>

inline char *console_copy(const char *text)
{
    size_t size = text ? strlen(text) + 1 : 1;
    char *copy = new char[size];
    memcpy(copy, text ? text : "", size);
    handOver(copy);
    return copy;
}

// Appends at the end, so that the pane follows the output.
template <typename Pane> void console_append_text(Pane *pane, const QString &text)
{
    QTextCursor cursor = pane->textCursor();
    cursor.movePosition(QTextCursor::End);
    pane->setTextCursor(cursor);
    pane->insertPlainText(text);
}

// As console_append_text, and frees the copy.
template <typename Pane> void console_append(Pane *pane, const char *copy)
{
    takeOver(copy);
    console_append_text(pane, QString::fromUtf8(copy));
    delete[] copy;
}
