// The record's GL side: one texture name per record, for the record's lifetime.
#include "rig/camera_record.h"

#include <GL/glew.h>

namespace vellara {

CameraRecord::CameraRecord() {
    GLuint name = 0;
    glGenTextures(1, &name);
    remapTexture = name;
}

CameraRecord::~CameraRecord() {
    const GLuint name = remapTexture;
    glDeleteTextures(1, &name);
}

}  // namespace vellara
