// The data home folder and the sensor-data folder below it.
#pragma once

// The home folder: MI_HOME_DEV, else MI_HOME, else "../../data" or "../.."
// when they exist, else "."; without its trailing "/". Computed again when
// MI_HOME_DEV, MI_HOME or the working folder changes; a text handed out stays valid and
// unchanged for the life of the process.
// An empty text means no home could be set: a variable too long to hold the
// sensor-data folder is refused whole (and logged with its name) rather than
// cut into the name of another folder.
const char *mi_Home();
// The home, "/" and "sensor_data"; empty while there is no home.
const char *mi_SensorData();
