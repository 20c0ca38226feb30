// The window's own option values (its dialogs shown, the Registers dock's
// formats, its toolbars, the capture object's flags and file, the preset
// file) as any thread reads them: the window's thread keeps them here as it
// changes them, so that a script's thread reads them without the window.
#pragma once

#include <map>
#include <mutex>
#include <string>

// Threads: the window's thread publishes, any thread reads and expects;
// m_mutex guards every entry.
class LiveOptions {
  public:
    // The window's thread: the value as it stands, or none (the dialog or
    // object it comes from is not there). A value another thread expects is
    // kept until the window has applied it.
    void Publish(int id, int value);
    void Publish(int id, const std::string &text);
    void Forget(int id);
    // False when the window has no value of that id.
    bool Get(int id, int &value) const;
    bool Get(int id, std::string &text) const;
    // Another thread's write, for the window's thread to apply: it is read
    // back from now on, until the window's thread has applied it (Applied)
    // and published what it then holds.
    void Expect(int id, int value);
    void Expect(int id, const std::string &text);
    void Applied(int id);

  private:
    struct Entry {
        int value = 0;
        std::string text;
        bool known = false;
        int expected = 0; // writes of other threads not yet applied
    };
    void Put(int id, bool known, int value, const std::string *text);
    template <typename T> bool Read(int id, T Entry::*field, T &out) const;
    void Await(int id, int value, const std::string *text);

    mutable std::mutex m_mutex;
    std::map<int, Entry> m_entries;
};
