// Command-line entry until the main window exists: probes the device
// library's transports, shows what each camera delivers and exits.
#include "devicelib/mi_home.h"
#include "devicelib/mi_imagetypes.h"
#include "devicelib/mi_probe.h"
#include "devicelib/mi_sensor.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void describe(_mi_camera_t *cam)
{
    const _mi_sensor_t *s = cam->sensor;
    printf("  %s", cam->product_name[0] ? cam->product_name : cam->transport_name);
    if (!s) {
        printf(", no sensor\n");
        return;
    }
    char type[32];
    mi_GetImageTypeStr(static_cast<int>(s->image_type), type);
    printf(", sensor %s (%s), %ux%u %s\n", s->sensor_name, s->file_name, s->width, s->height, type);
}

// One frame through the camera's transport, summarised.
void grab_one(_mi_camera_t *cam)
{
    if (!cam->sensor || mi_startTransport(cam) != MI_CAMERA_SUCCESS)
        return;
    std::vector<unsigned char> frame(cam->sensor->buffer_size);
    int rc = mi_grabFrame(cam, frame.data(), static_cast<mi_u32>(frame.size()));
    unsigned long long sum = 0;
    for (unsigned char b : frame)
        sum += b;
    printf("    grab: %s, %zu bytes, mean byte %.1f\n", mi_getErrorMessage(rc), frame.size(),
           frame.empty() ? 0.0 : static_cast<double>(sum) / frame.size());
    mi_stopTransport(cam);
}

int probe(const char *title, const char *path, int mask)
{
    _mi_camera_t *cams[MI_MAX_CAMERAS] = {};
    int n = 0;
    int rc = mi_OpenCameras2(cams, &n, path, mask, "");
    if (n == 0)
        printf("%s: no camera found (%s)\n", title, mi_getErrorMessage(rc));
    else
        printf("%s: %d camera(s)\n", title, n);
    for (int i = 0; i < n; ++i) {
        describe(cams[i]);
        grab_one(cams[i]);
    }
    mi_CloseCameras();
    return n;
}

} // namespace

int main()
{
    printf("VistrelX data home: %s\n", mi_Home());
    const std::string home = mi_Home();
    probe("USB boards, plug-ins and files in the sensor-data folder", nullptr, 0xFFFF);
    probe("Demo image as a camera", (home + "/images/demo_bayer.raw").c_str(), MI_TRANSPORT_IMAGE_FILE);
    probe("Null camera from the demo description", (home + "/sensor_data/NV1040-demo.sdat").c_str(), MI_TRANSPORT_NULL);
    printf("The main window is not built yet; exiting.\n");
    return 0;
}
