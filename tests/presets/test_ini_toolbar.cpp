// User toolbar commands built from "Toolbar:" sections: which sections
// become buttons, their labels, tooltips, menus and the conditions that
// check or enable them.
#include "preset_fixture.h"

#include "colorpipe/colorpipe.h"

namespace {

// Puts a colour pipe behind the interpreter's state so that STATE conditions have something to
// read. A test passes its preset text to build(), which writes the file and scans it for toolbar
// sections, and then inspects the command rows directly or through labels().
class IniToolbar : public PresetTest {
  protected:
    void SetUp() override
    {
        PresetTest::SetUp();
        load("presets/nv1040_cond.sdat");
        // The state gets its pipe before the interpreter is created over that state.
        state.pColorPipe = &pipe;
        ini = std::make_unique<CIniFile>(&state);
    }
    void build(const std::string &text)
    {
        // The name bar.ini matters: default tooltips quote it, and the tests compare those texts
        // in full.
        ini->SetFileName(preset(text, "bar.ini").c_str());
        ini->BuildUiCommands(&owner);
    }
    std::vector<std::string> labels(int row) const
    {
        std::vector<std::string> out;
        // The row's own counter is the limit, so slots beyond the last command built are not
        // looked at.
        for (int i = 0; i < ini->m_nUiCommands[row]; ++i)
            out.push_back(ini->m_UiCommands[row][i].m_strLabel);
        return out;
    }
    CColorPipe pipe;
    int owner = 0;
};

TEST_F(IniToolbar, TwentyButtonsARowInFileOrderAndTheSecondRowStillFills)
{
    std::string text;
    // 25 sections compete for 20 places: B0 to B19 get in and B20 to B24 are dropped, while the
    // scan still goes on to the Toolbar2 section behind them.
    for (int i = 0; i < 25; ++i)
        text += "[Toolbar: B" + std::to_string(i) + "]\nREG=0x3400," + std::to_string(i) + "\n";
    text += "[Toolbar2: Second]\nREG=0x3400,1\n";
    build(text);
    // Fatal on a mismatch, because front() and back() below need a row that is not empty.
    ASSERT_EQ(ini->m_nUiCommands[0], 20);
    EXPECT_EQ(labels(0).front(), "B0");
    EXPECT_EQ(labels(0).back(), "B19");
    EXPECT_EQ(labels(1), std::vector<std::string>{"Second"});
    const CIniUiCommand &c = ini->m_UiCommands[1][0];
    // The section keeps its full name, as it is needed to load it later; just the label loses the
    // prefix and the blank after it.
    EXPECT_EQ(c.m_strSection, "Toolbar2: Second");
    EXPECT_EQ(c.m_strFile, ini->m_strFileName);
    EXPECT_EQ(c.m_pIniFile, ini.get());
    EXPECT_EQ(c.m_pOwner, &owner);
    EXPECT_EQ(c.m_strToolTip, "Load preset [Toolbar2: Second] from bar.ini");
    // With no CHECKED, RADIO or ENABLED directive, a command has no check mark and is enabled.
    EXPECT_FALSE(c.Checkable());
    EXPECT_TRUE(c.Enabled());
}

TEST_F(IniToolbar, PrefixMatchesInAnyCaseButOnlyAtTheStart)
{
    // The blank before the second prefix spoils its match, and the last two sections leave no
    // label once the prefixes are removed, so neither becomes a button. "Python:" is removed from
    // the label as well, but stays in the section name.
    build("[TOOLBAR: Up]\nREG=0x3400,1\n[ Toolbar: Blank]\nREG=0x3400,1\n[Toolbar: Python: Run]\n# ICON=py.png\n"
          "print('hi')\n[Toolbar: -]\n[Toolbar:   ]\n[Toolbar:Python:]\n");
    EXPECT_EQ(labels(0), (std::vector<std::string>{"Up", "Run", "-"}));
    EXPECT_EQ(ini->m_UiCommands[0][1].m_strIcon, "py.png");
    EXPECT_EQ(ini->m_UiCommands[0][1].m_strSection, "Toolbar: Python: Run");
}

TEST_F(IniToolbar, DirectivesGiveIconTooltipAndConditions)
{
    deviceReg(0x3402) = 0x0200;
    // Directives are read with or without a leading "#" and with blanks around the names. The "//
    // note" is cut off, the unknown key FOO is passed over, and the backslash sequences in the
    // quoted tooltip become a real newline and tab.
    build("[Toolbar: Mode]\n#ICON = mode.png, RADIO=MODE:FIELD==2, ENABLED = SEQ_CMD < 1 // note\n"
          "#TOOLTIP=\"Two\\nlines\\tand a tab\"\nREG=0x3402,0\n"
          "[Toolbar: Mono]\nICON=mono.png,FOO=bar,CHECKED=STATE:Monochrome==1\n"
          "[Toolbar: Never]\nICON=n.png,CHECKED=MODE<-1\n");
    ASSERT_EQ(ini->m_nUiCommands[0], 3);
    const CIniUiCommand &mode = ini->m_UiCommands[0][0];
    EXPECT_EQ(mode.m_strIcon, "mode.png");
    EXPECT_EQ(mode.m_strToolTip, "Two\nlines\tand a tab");
    // RADIO fills the same register and field members that a checked condition uses.
    EXPECT_EQ(mode.m_strCheckedReg, "MODE");
    EXPECT_EQ(mode.m_strCheckedField, "FIELD");
    EXPECT_TRUE(mode.Checked());
    EXPECT_TRUE(mode.Enabled());
    // Conditions are evaluated on each call against the device, so the same command object changes
    // its answers without a rebuild: FIELD is no longer 2, and SEQ_CMD is now 4, which is not
    // below 1.
    deviceReg(0x3402) = 0x0100;
    deviceReg(0x3400) = 4;
    EXPECT_FALSE(mode.Checked());
    EXPECT_FALSE(mode.Enabled());

    const CIniUiCommand &mono = ini->m_UiCommands[0][1];
    EXPECT_EQ(mono.m_strCheckedState, "Monochrome");
    EXPECT_FALSE(mono.Checked());
    pipe.SetState(MONOCHROME, 1);
    EXPECT_TRUE(mono.Checked());

    // The "-" joins the operator, which then matches nothing.
    const CIniUiCommand &never = ini->m_UiCommands[0][2];
    EXPECT_EQ(never.m_strCheckedOp, "<-");
    EXPECT_TRUE(never.Checkable());
    EXPECT_FALSE(never.Checked());
}

TEST_F(IniToolbar, MenuItemsTakeTheirOwnSectionIconTooltipAndConditions)
{
    // Quotes protect the commas inside a label or tooltip. An item with an empty label is left
    // out, while one without LOAD is kept.
    std::string text = "[Toolbar: Menu]\n#MENUITEM=\"Fast, really\", LOAD=Fast, ICON=f.png, TOOLTIP=\"Go, now\\n!\"\n"
                       "#MENUITEM=Slow,LOAD=Slow,ENABLED=SEQ_CMD==0\n#MENUITEM=,LOAD=None\n#MENUITEM=Bare\n";
    for (int i = 0; i < 25; ++i)
        text += "#MENUITEM=Extra" + std::to_string(i) + ",LOAD=E\n";
    build(text);
    const CIniUiCommand &menu = ini->m_UiCommands[0][0];
    ASSERT_NE(menu.m_pMenuItems, nullptr);
    // The menu stops at 25 items: Fast, Slow and Bare leave room for 22 more, Extra0 to Extra21,
    // so index 24 holds Extra21.
    EXPECT_EQ(menu.MenuItemCount(), 25);
    const CIniUiCommand *items = menu.m_pMenuItems;
    EXPECT_EQ(items[0].m_strLabel, "Fast, really");
    EXPECT_EQ(items[0].m_strSection, "Fast");
    EXPECT_EQ(items[0].m_strIcon, "f.png");
    EXPECT_EQ(items[0].m_strToolTip, "Go, now\n!");
    EXPECT_EQ(items[0].m_strFile, ini->m_strFileName);
    EXPECT_EQ(items[1].m_strLabel, "Slow");
    // An item's default tooltip names the section it loads, not the button's own section.
    EXPECT_EQ(items[1].m_strToolTip, "Load preset [Slow] from bar.ini");
    EXPECT_EQ(items[1].m_strEnabledReg, "SEQ_CMD");
    EXPECT_TRUE(items[1].Enabled());
    EXPECT_EQ(items[2].m_strLabel, "Bare");
    EXPECT_EQ(items[2].m_strSection, "");
    EXPECT_EQ(items[24].m_strLabel, "Extra21");

    // Copying a command duplicates its item array, so each copy has items of its own.
    CIniUiCommand copy = menu;
    ASSERT_NE(copy.m_pMenuItems, menu.m_pMenuItems);
    EXPECT_EQ(copy.MenuItemCount(), 25);
    EXPECT_EQ(copy.m_pMenuItems[0].m_strLabel, "Fast, really");
}

TEST_F(IniToolbar, MenuItemWithoutLoadRunsTheEmptySection)
{
    build("[Toolbar: Menu]\n#MENUITEM=Bare\n");
    const CIniUiCommand &item = ini->m_UiCommands[0][0].m_pMenuItems[0];
    // The call succeeds although the section does not exist; the failure shows only in the
    // message, where the empty name leaves nothing after the colon.
    EXPECT_EQ(ini->LoadSection(item.m_strFile.c_str(), item.m_strSection.c_str(), 0), MI_INI_SUCCESS);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("Missing section: \n\n", 0), 0u);
}

TEST_F(IniToolbar, RebuildingStartsTheRowsAgain)
{
    build("[Toolbar: A]\nREG=0x3400,1\n[Toolbar: B]\nREG=0x3400,1\n");
    // The counters start from zero on each build, so A and B do not stay in front of C.
    build("[Toolbar: C]\nREG=0x3400,1\n");
    EXPECT_EQ(labels(0), std::vector<std::string>{"C"});
    EXPECT_EQ(ini->m_nUiCommands[1], 0);
}

} // namespace
