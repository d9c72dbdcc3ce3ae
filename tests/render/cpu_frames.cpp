// Camera pictures for the CPU renderer's suites; see cpu_frames.h.
#include "tests/render/cpu_frames.h"

#include <cmath>
#include <cstring>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "synth/fisheye_camera.h"
#include "synth/scene.h"

namespace vellara::testing {

// Copies the tight planes into `storage` with the padding added and returns pointers into it. The
// owner must outlive the picture, and another call on the same owner refills `storage`, so an
// earlier picture must not be used after it.
VellaraPicture CameraPicture::picture(int32_t format, int pad) {
    // Chroma sizes round up so that an odd last column or row keeps its sample: 5 x 3 has 3 x 2
    // chroma.
    const int cw = (width + 1) / 2, ch = (height + 1) / 2;
    VellaraPicture p{};
    p.format = format;
    p.width = width;
    p.height = height;
    const std::size_t ys = std::size_t(width + pad);
    // Any other format takes the I420 layout further down, while `format` keeps the value asked
    // for.
    if (format == VELLARA_PICTURE_NV12) {
        const std::size_t cs = std::size_t(2 * cw + pad);
        // For 5 x 3 with pad 2, luma rows take 7 bytes and chroma rows 8, so the buffer holds 21 +
        // 16 = 37 bytes. The padding stays zero.
        storage.assign(ys * height + cs * ch, 0);
        for (int r = 0; r < height; ++r) std::memcpy(&storage[ys * r], &y[std::size_t(width) * r], width);
        // Taken only after the assign, which may move the buffer.
        uint8_t* uv = storage.data() + ys * height;
        for (int r = 0; r < ch; ++r)
            for (int c = 0; c < cw; ++c) {
                uv[cs * r + 2 * c] = u[std::size_t(cw) * r + c];
                uv[cs * r + 2 * c + 1] = v[std::size_t(cw) * r + c];
            }
        p.planes[0] = storage.data();
        p.planes[1] = uv;
        p.strides[0] = static_cast<int32_t>(ys);
        p.strides[1] = static_cast<int32_t>(cs);
        return p;
    }
    const std::size_t cs = std::size_t(cw + pad);
    storage.assign(ys * height + 2 * cs * ch, 0);
    for (int r = 0; r < height; ++r) std::memcpy(&storage[ys * r], &y[std::size_t(width) * r], width);
    // U and V follow the luma without a gap: for 5 x 3 with pad 2 they start at bytes 21 and 31 of
    // 41.
    uint8_t* up = storage.data() + ys * height;
    uint8_t* vp = up + cs * ch;
    for (int r = 0; r < ch; ++r) {
        std::memcpy(up + cs * r, &u[std::size_t(cw) * r], cw);
        std::memcpy(vp + cs * r, &v[std::size_t(cw) * r], cw);
    }
    p.planes[0] = storage.data();
    p.planes[1] = up;
    p.planes[2] = vp;
    p.strides[0] = static_cast<int32_t>(ys);
    p.strides[1] = p.strides[2] = static_cast<int32_t>(cs);
    return p;
}

// Chroma sizes round down here, unlike in picture(), so an odd last column or row of chroma is
// dropped while the luma is copied whole.
Nv12Frame CameraPicture::nv12() const {
    Nv12Frame f;
    f.width = width;
    f.height = height;
    f.y = y;
    const int cw = width / 2, ch = height / 2;
    f.uv.resize(std::size_t(cw) * ch * 2);
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c) {
            // The source rows keep their rounded-up length: at width 5, row r starts at 3r in `u`
            // but at 4r in `uv`.
            f.uv[(std::size_t(r) * cw + c) * 2] = u[std::size_t(r) * ((width + 1) / 2) + c];
            f.uv[(std::size_t(r) * cw + c) * 2 + 1] = v[std::size_t(r) * ((width + 1) / 2) + c];
        }
    return f;
}

// `picture` points into the vectors sized here, so they must not be resized afterwards. Any format
// but RGBA gets I420 planes.
OutputFrame::OutputFrame(int w, int h, int32_t format) : width(w), height(h) {
    picture.format = format;
    picture.width = w;
    picture.height = h;
    if (format == VELLARA_PICTURE_RGBA) {
        rgba.assign(std::size_t(w) * h * 4, 0);
        picture.planes[0] = rgba.data();
        picture.strides[0] = 4 * w;
        // The view is made last, from a picture whose pointers and strides are already set.
        view = api::pictureViewOf(picture);
        return;
    }
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    y.assign(std::size_t(w) * h, 0);
    u.assign(std::size_t(cw) * ch, 0);
    v.assign(std::size_t(cw) * ch, 0);
    picture.planes[0] = y.data();
    picture.planes[1] = u.data();
    picture.planes[2] = v.data();
    picture.strides[0] = w;
    picture.strides[1] = picture.strides[2] = cw;
    view = api::pictureViewOf(picture);
}

std::vector<PictureView> viewsOf(const std::vector<VellaraPicture>& pictures) {
    std::vector<PictureView> views;
    for (const VellaraPicture& p : pictures) views.push_back(api::pictureViewOf(p));
    return views;
}

// Takes the planes as they are, without a check: they must be tight, with chroma halved and
// rounded up, since picture() and nv12() index them that way.
CameraPicture cameraPicture(const synth::YuvPicture& yuv) {
    CameraPicture p;
    p.width = yuv.width;
    p.height = yuv.height;
    p.y = yuv.y;
    p.u = yuv.u;
    p.v = yuv.v;
    return p;
}

CameraPicture flatPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
    CameraPicture p;
    p.width = width;
    p.height = height;
    const std::size_t c = std::size_t((width + 1) / 2) * ((height + 1) / 2);
    p.y.assign(std::size_t(width) * height, y);
    p.u.assign(c, u);
    p.v.assign(c, v);
    return p;
}

// One scene serves all the cameras, so neighbouring frames show the same world, and frame i
// belongs to rigCamera(rig, i).
std::vector<CameraPicture> sceneFrames(const synth::FisheyeRig& rig) {
    const synth::Scene scene(rig.scene);
    std::vector<CameraPicture> out;
    for (int i = 0; i < rig.cameras; ++i) {
        const synth::RgbImage rgb = synth::renderFisheye(scene, synth::rigCamera(rig, i), rig.supersample);
        synth::YuvPicture yuv(rgb.width, rgb.height, 1, 1);
        synth::rgbToPlanes(rgb, yuv.planes());
        out.push_back(cameraPicture(yuv));
    }
    return out;
}

// Projects each direction into each camera and marks it only if the image point leads back to the
// same direction. A camera that sees none of them still gets its plain frame, so the indices match
// the rig's. Only luma is changed, so the marks stay grey.
std::vector<CameraPicture> markerFrames(const synth::FisheyeRig& rig, const std::vector<Direction>& marks,
                                        int side) {
    std::vector<CameraPicture> out;
    for (int i = 0; i < rig.cameras; ++i) {
        const synth::FisheyeCamera cam = synth::rigCamera(rig, i);
        const synth::FisheyeModel model = synth::modelOf(cam);
        CameraPicture p = flatPicture(cam.width, cam.height, 40, 128, 128);
        for (const Direction& d : marks) {
            double u, v;
            synth::projectDirection(model, d.azimuth, d.elevation, u, v);
            // Only where the lens is still rising, and well inside the picture.
            double az, el;
            if (!synth::unprojectPoint(model, u, v, az, el)) continue;
            // The remainder compares azimuths around the circle: 3.1 and 3.1 - 2 pi differ by a
            // whole turn and count as equal.
            if (std::fabs(std::remainder(az - d.azimuth, 2 * synth::kPi)) > 1e-6 || std::fabs(el - d.elevation) > 1e-6)
                continue;
            const int cx = static_cast<int>(std::floor(u * cam.width)), cy = static_cast<int>(std::floor(v * cam.height));
            // The margin of two sides also keeps the writes below inside the plane. With side 5
            // and width 128, cx runs from 10 to 117; a picture no more than 20 pixels wide or high
            // gets no marks.
            if (cx < 2 * side || cy < 2 * side || cx >= cam.width - 2 * side || cy >= cam.height - 2 * side) continue;
            // Reaches side / 2 both ways from the centre, so only an odd side is drawn exactly: 5
            // gives 5 pixels, and so does 4.
            for (int y = cy - side / 2; y <= cy + side / 2; ++y)
                for (int x = cx - side / 2; x <= cx + side / 2; ++x) p.y[std::size_t(y) * cam.width + x] = 235;
        }
        out.push_back(std::move(p));
    }
    return out;
}

std::string writeRigProject(const synth::FisheyeRig& rig, const std::string& name) {
    // Each test runs in a process of its own, in parallel: one file each, so that none reads
    // a project another is rewriting.
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + name;
    std::ofstream out(path, std::ios::trunc);
    // The stream is flushed and closed as the function returns, so the caller can open the path at
    // once.
    out << synth::ptoText(rig, {});
    return path;
}

}  // namespace vellara::testing
