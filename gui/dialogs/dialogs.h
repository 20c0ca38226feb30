// The dialogs and dock panels the main window builds for a started camera.
#pragma once

#include "aboutdlg.h"
#include "debugdlg.h"
#include "infodlg.h"
#include "presetsdlg.h"
#include "registersearchdlg.h"
#include "scriptabledlg.h"
