// The data home folder and the sensor-data folder below it.
#pragma once

// The home folder: MI_HOME_DEV, else MI_HOME, else "../../data" or "../.."
// when they exist, else "."; without its trailing "/". Fixed once computed.
// An empty text means no home could be set: a variable too long for a path
// is refused (and logged) rather than cut into the name of another folder.
const char *mi_Home();
// The home, "/" and "sensor_data"; empty while there is no home or when the
// result would not fit a path.
const char *mi_SensorData();
