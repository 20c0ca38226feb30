#include "mi_writerawimage.h"

#include "colorpipe.h"
#include "image_description.h"
#include "raw_formats.h"
#include "snap_naming.h"

#include "camera/path_utils.h"
#include "camera/std_string.h"
#include "devicelib/mi_ascii.h"
#include "devicelib/mi_imagetypes.h"


namespace {

using Str = CStdStr<char>;

int working_type(CColorPipe *pipe)
{
    int type = pipe ? pipe->FilterSourceType(0) : MI_UNKNOWN_IMAGE_TYPE;
    return type == MI_UNKNOWN_IMAGE_TYPE ? MI_BAYER_8 : type;
}

bool ext_is(const Str &ext, const char *what)
{
    return osal_stricmp(ext.c_str(), what) == 0;
}

} // namespace

int mi_WriteRawImage(const char *name, const unsigned char *frame, unsigned bytes, int width, int height, int bits, int,
                     int mode, CColorPipe *pipe, const char *folder)
{
    Str path(name ? name : "");
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"')
        path = path.substr(1, path.size() - 2);
    if (path.empty() || !frame)
        return 2;
    bool hasFolder = path.find('/') != std::string::npos || path.find('\\') != std::string::npos;
    if (folder && *folder && !hasFolder)
        path = Str(folder) + "/" + path;
    int number = 0;
    if (!bBuildSnapFileName(path, &number, mode))
        return 2;
    NextFileName(path, number, mode);
    Str ext = GetFileExtentionOnlyFromPath(path.c_str());
    int type = working_type(pipe);
    RawFileFacts facts = GetRawFileFacts(pipe, 0, 0);
    const char *p = path.c_str();
    if (ext_is(ext, "dng") && mi_IsBayerImageType(type))
        return 2;
    if (ext_is(ext, "png") && mi_IsBayerImageType(type))
        return 2;
    if (ext_is(ext, "txt"))
        return CreateHexFile(p, frame, width, height, bits, type);
    if (ext_is(ext, "itx"))
        return CreateItxFile(p, frame, width, height, bits, type, facts.phase, facts.black);
    if (ext_is(ext, "ccr"))
        return CreateCcrFile(p, frame, width, height, bits, type, facts.phase, facts.black);
    if (ext_is(ext, "dxr"))
        return CreateDxrFile(p, frame, width, height, bits, type, facts.phase, facts.black);
    return CreateRawFile(p, frame, bytes, nullptr, 1);
}
