# Every outside library the system uses, found once here so folders only link.

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

find_package(Qt6 REQUIRED COMPONENTS Core Widgets Test)
find_package(TBB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET libusb-1.0)

# Embed the system interpreter, not whatever python3 comes first on PATH.
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Interpreter to embed")
find_package(Python3 REQUIRED COMPONENTS Interpreter Development.Embed)

find_package(EXPAT REQUIRED)
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)

if(VISTREL_TESTS)
    find_package(GTest REQUIRED)
    include(GoogleTest)
endif()
if(VISTREL_BENCH)
    find_package(benchmark REQUIRED)
endif()
