// A data home whose probe finds the demonstration board and its two
// sensors' descriptions.
#pragma once

#include "temp_folder.h"

#include <filesystem>
#include <string>

// Builds the folder tree as it is constructed: the two descriptions are written as copies under
// sensor_data, while the plugin is a symbolic link to the built board library. Each subfolder is
// created before anything goes into it, and path() gives the root.
class BoardDataHome {
  public:
    BoardDataHome()
    {
        namespace fs = std::filesystem;
        fs::create_directory(m_folder.path() + "/sensor_data");
        for (const char *name : {"NV1890-demo.sdat", "NV1550-demo.sdat"})
            m_folder.write(std::string("sensor_data/") + name,
                           file_text(std::string(VISTREL_DEMO_DATA) + "/sensor_data/" + name));
        fs::create_directory(m_folder.path() + "/Plugins");
        fs::create_symlink(VISTREL_DEMOBOARD, m_folder.path() + "/Plugins/demoboard.so");
    }
    const std::string &path() const { return m_folder.path(); }

  private:
    TempFolder m_folder;
};

