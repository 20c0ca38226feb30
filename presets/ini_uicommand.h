// One button of a user toolbar, or one item of a button's drop-down menu,
// as a preset file's "Toolbar:" sections describe it. The window makes its
// actions from these; the commands know nothing of widgets.
#pragma once

#include "camera/std_string.h"

class CIniFile;

// The directives a toolbar section carries for its button.
enum TToolbarDirective { DIRECTIVE_NONE, DIRECTIVE_ICON, DIRECTIVE_TOOLTIP, DIRECTIVE_MENUITEM };

// Which directive a section line is, with or without one "#" in front;
// *value (when given) is where the text after its "=" starts.
TToolbarDirective ToolbarDirective(const char *line, const char **value = nullptr);

class CIniUiCommand {
  public:
    static constexpr int kMenuItems = 25;

    CIniUiCommand() = default;
    CIniUiCommand(const CIniUiCommand &other);
    CIniUiCommand &operator=(const CIniUiCommand &other);
    virtual ~CIniUiCommand();

    // Reads the command's section and applies its ICON, TOOLTIP and
    // MENUITEM directives.
    void ParseToolbarDirectives();
    void ParseIconCmd(const char *value);
    void ParseMenuitemCmd(const char *value);
    // Characters of `text` used by the condition, or -1 when its subject,
    // operator or number is missing.
    int ParseCheckedSubCmd(const char *key, const char *text);
    bool Checkable() const;
    bool Checked() const;
    bool Enabled() const;
    // The default tooltip for a section of a file.
    static CStdStr<char> DefaultToolTip(const char *section, const char *file);
    // The items of the menu array from the first on, up to an empty label.
    int MenuItemCount() const;
    void FreeMenuItems();

    CStdStr<char> m_strLabel;
    CStdStr<char> m_strIcon;
    CStdStr<char> m_strFile;
    CStdStr<char> m_strSection;
    CIniFile *m_pIniFile = nullptr;
    void *m_pOwner = nullptr;
    CStdStr<char> m_strToolTip;
    CStdStr<char> m_strCheckedReg;
    CStdStr<char> m_strCheckedField;
    CStdStr<char> m_strCheckedState;
    CStdStr<char> m_strCheckedOp;
    unsigned m_nCheckedValue = 0;
    CStdStr<char> m_strEnabledReg;
    CStdStr<char> m_strEnabledField;
    CStdStr<char> m_strEnabledState;
    CStdStr<char> m_strEnabledOp;
    unsigned m_nEnabledValue = 0;
    CIniUiCommand *m_pMenuItems = nullptr; // kMenuItems entries, owned

  private:
    void CopyFrom(const CIniUiCommand &other);
    bool Holds(const CStdStr<char> &reg, const CStdStr<char> &field, const CStdStr<char> &state,
               const CStdStr<char> &op, unsigned number) const;
    void ApplyDirective(const CStdStr<char> &line);
};
