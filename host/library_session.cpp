// Start and release of the library's state, in the order the library asks for.
#include "host/library_session.h"

#include <GL/gl.h>

#include <string>

#include "api/VellaraEngine.h"
#include "host/messages.h"
#include "host/side_by_side.h"
#include "host/text_utf16.h"

namespace vellara::host {

// Every step is guarded by what the start methods recorded, so a session that stopped halfway
// gives back just what it had begun.
LibrarySession::~LibrarySession() {
    if (encoder_) deleteEncoder();
    if (cpuRenderer_) cpu_clean();
    // One call serves an engine from startEngine and a rig loaded without one; with both flags set
    // it still runs once.
    if (engine_ || rig_) eng_clean();
    if (outputTexture_ != 0) {
        GLuint name = outputTexture_;
        glDeleteTextures(1, &name);
    }
    if (decoders_) deleteDecoders();
    if (frameReaders_) deleteFrameReaders();
    if (platform_) closeDecoder();
    // The context goes last because deleting the texture above is a GL call that needs it current.
    gl_.reset();
}

std::string LibrarySession::createGlContext() {
    std::string why;
    gl_ = HeadlessGlContext::create(&why);
    if (!gl_) return "cannot create an OpenGL context without a display: " + why;
    return {};
}

// Zero and positive results count as success. platform_ is set only then, so closeDecoder is
// paired with a start that worked.
std::string LibrarySession::startMediaPlatform() {
    const int32_t result = startDecoder();
    if (result < 0) return "cannot start the media platform (result " + std::to_string(result) + ")";
    platform_ = true;
    return {};
}

namespace {

// The slot must have been through initDecoder. For an input that did not open no getter is called,
// and its size, rate and duration stay 0.
InputInfo describeSlot(const std::string& path, int32_t slot, bool opened) {
    InputInfo info;
    info.path = path;
    info.opened = opened;
    if (!opened) return info;
    info.width = getVideoWidth(slot);
    info.height = getVideoHeight(slot);
    info.frameRate = getVideoFrameRate(slot);
    info.duration = getVideoDuration(slot);
    info.firstFrameTime = getFirstFrameTime(slot);
    info.hasSound = hasAudioFile(slot) == 1;
    return info;
}

}  // namespace

std::string LibrarySession::openFrameReaders(const std::vector<std::string>& paths) {
    const auto count = static_cast<int32_t>(paths.size());
    initFrameReaders(count);
    // Set before the first input is opened, so that the readers are deleted even when an opening
    // fails and this method returns early.
    frameReaders_ = true;
    inputs_.clear();
    // Every input opened at once (opening reads and decodes the first pictures); the first
    // input in order that fails is the one named.
    std::vector<std::string> problems(paths.size());
    // Element i of problems and of opened belongs to input i alone, so openings that run at once
    // write to different elements and need no lock.
    std::vector<VellaraVideoInfo> opened(paths.size());
    sideBySide(paths.size(), [&](std::size_t i) {
        auto wide = utf8ToUtf16(paths[i]);
        if (!wide) {
            problems[i] = "the path of input " + std::to_string(i) + " is not valid UTF-8: " + paths[i];
            return;
        }
        // The two calls report success differently, 0 here and 1 from getFrameReaderInfo, which is
        // asked only after the opening succeeded.
        if (openFrameReader(wide->c_str(), static_cast<int32_t>(i)) != 0 ||
            getFrameReaderInfo(static_cast<int32_t>(i), &opened[i]) != 1)
            problems[i] = "cannot open the video " + paths[i];
    });
    for (int32_t i = 0; i < count; ++i) {
        // When input 2 is the first to fail, inputs_ already holds inputs 0 and 1, so the list is
        // complete only after an empty return value.
        if (!problems[size_t(i)].empty()) return problems[size_t(i)];
        const VellaraVideoInfo& v = opened[size_t(i)];
        InputInfo info;
        info.path = paths[i];
        info.opened = true;
        info.width = v.width;
        info.height = v.height;
        // The exact fraction is kept beside the rounded rate: 30000/1001 stays whole here while
        // frameRate becomes about 29.97. A denominator of 0 gives a rate of 0 instead of a
        // division by zero.
        info.rateNumerator = v.rateNumerator;
        info.rateDenominator = v.rateDenominator;
        // As a float, like the decoder pool's rate, so that both roads plan the same frames.
        info.frameRate = v.rateDenominator > 0 ? static_cast<float>(static_cast<double>(v.rateNumerator) /
                                                                    v.rateDenominator)
                                               : 0.0f;
        info.duration = static_cast<float>(v.duration);
        info.firstFrameTime = static_cast<float>(v.firstPictureTime);
        info.hasSound = v.hasSound == 1;
        inputs_.push_back(info);
    }
    return {};
}

std::string LibrarySession::startEngine(FrameSize size) {
    GLint maxSize = 0;
    // Needs the context from createGlContext to be current. maxSize stays 0 if the query yields
    // nothing, and the check is then skipped; with a limit of 16384, a width of 20000 is refused
    // before anything is created.
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0 && (size.width > maxSize || size.height > maxSize))
        return "the output size " + std::to_string(size.width) + "x" + std::to_string(size.height) +
               " is larger than this OpenGL can render (at most " + std::to_string(maxSize) +
               " on a side)";
    // The pool of no inputs loads the GL entry points that eng_init needs; the inputs are
    // read by frame readers.
    initDecoders(0);
    decoders_ = true;
    eng_init();
    engine_ = true;
    eng_setInOutput(size.width, size.height);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The default minifying filter expects mipmaps, and this texture has only level 0, so without
    // this line it would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The null pointer reserves storage without filling it: the contents are undefined until
    // something is drawn into the texture.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size.width, size.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    outputTexture_ = name;
    if (name == 0) return "cannot create the output texture";
    return {};
}

// Returns -1 when no encoder was created. encoder_ stays set, which is what makes the destructor
// delete the encoder later.
int32_t LibrarySession::finalizeEncoder() {
    return encoder_ ? finalizeEncode() : -1;
}

// A path that is not valid UTF-8 comes back with opened false before any pool is made. Otherwise
// the slot must be described before deleteDecoders, since the getters ask the pool.
InputInfo probeInput(const std::string& path) {
    auto wide = utf8ToUtf16(path);
    if (!wide) return InputInfo{path};
    initDecoders(1);
    initDecoder(wide->c_str(), 0);
    InputInfo info = describeSlot(path, 0, canDecode() == 1);
    deleteDecoders();
    return info;
}

}  // namespace vellara::host
