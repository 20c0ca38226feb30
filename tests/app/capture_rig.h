// The demo camera with a preset file whose sections log their run, and the
// camera object's reports recorded on their way to the window.
#pragma once

#include "live_rig.h"

#include "colorpipe/colorpipe.h"
#include "presets/inifile.h"

#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

// The view holds a still once the machine reviews it (9), as it goes on
// doing until the next Snapshot. Showing it (4) lasts one pass of the stages
// only, a millisecond or two in an optimised build: a look between two turns
// of the window's events may well miss it.
inline bool still_held(const CColorPipe &pipe)
{
    return pipe.GetState(CAPTURE_MODE) == 9;
}

class WindowCapture : public LiveView {
  protected:
    void SetUp() override
    {
        LiveView::SetUp();
        useSections({"Reset", "Color Processing ON", "Viewfinder ON", "Viewfinder OFF", "Video ON",
                     "Pre Still Capture", "Post Still Capture", "Half Button ON", "Half Button OFF"});
        apbase_callbacks_t &cb = window->camera()->m_Callbacks;
        cb.LogComment = [](void *ctx, const char *text) {
            auto *rig = static_cast<WindowCapture *>(ctx);
            rig->ran.push_back(std::string(text) + "@" + std::to_string(rig->window->stopCount()));
            return 0;
        };
        cb.context[AP_CB_LOG_COMMENT] = this;
        cb.ErrorMessage = [](void *ctx, const char *text, unsigned flags) {
            static_cast<WindowCapture *>(ctx)->boxes.push_back(std::string(text) + "/" + std::to_string(flags));
            return 1;
        };
        cb.context[AP_CB_ERROR_MESSAGE] = this;
    }

    // A preset file whose every section logs its own name.
    void useSections(const std::vector<std::string> &names)
    {
        std::string text;
        for (const std::string &n : names)
            text += "[" + n + "]\nLOG=\"" + n + "\"\n";
        const QString path = presets.filePath("demo.ini");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.c_str());
        file.close();
        ASSERT_NE(window->defaultIniFile(), nullptr);
        window->defaultIniFile()->SetFileName(path.toUtf8().constData());
    }

    CColorPipe *pipe() const { return window->camera()->m_pColorPipe; }
    // Each section's name and the stops in force while it ran.
    std::vector<std::string> ran;
    std::vector<std::string> boxes;
    QTemporaryDir presets;
};
