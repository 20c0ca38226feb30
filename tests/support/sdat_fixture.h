// A test camera that parses sensor descriptions from tests/data or from
// texts written into a private temporary folder.
#pragma once

#include "devicelib/mi_parse_sdat.h"
#include "devicelib/mi_sensor.h"
#include "test_camera.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// Each test gets its own camera and folder. A parse returns the parser's result code, and what it
// built is read through sensor().
class SdatTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cam = make_test_camera();
        // A writable array, because mkdtemp replaces the X's in place.
        char tmpl[] = "/tmp/vistrel_sdat_XXXXXX";
        m_dir = mkdtemp(tmpl);
    }
    void TearDown() override
    {
        // The sensor is released while the camera that points to it still exists.
        _freeSensor(cam);
        free_test_camera(cam);
        std::filesystem::remove_all(m_dir);
    }
    static std::string data(const std::string &name) { return std::string(VISTREL_TEST_DATA) + "/" + name; }
    std::string write(const std::string &name, const std::string &content) const
    {
        std::string path = m_dir + "/" + name;
        // The temporary stream closes at the end of the statement, so the content is in the file
        // before its path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    int parse(const std::string &path) { return mi_ParseSensorFile(cam, path.c_str(), nullptr); }
    // Reuses one file name, so a second call in a test overwrites the first text.
    int parseText(const std::string &content) { return parse(write("t.sdat", content)); }
    _mi_sensor_t *sensor() const { return cam->sensor; }

    _mi_camera_t *cam = nullptr;

  private:
    std::string m_dir;
};

// The smallest descriptor that parses.
inline const char *kChip = "[CHIP_DESCRIPTOR]\nSENSORNAME = \"NV1010\"\nSHIP_BASE_ADDRESS = 0x20\n[END]\n";
