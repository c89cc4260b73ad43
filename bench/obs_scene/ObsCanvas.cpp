/*
 * Fills OBS's video settings from an ObsCanvas, with the renderer, NV12 format, BT.709 partial
 * range, bicubic scaling and GPU conversion fixed, and reports a failure on the standard error
 * stream.
 */
#include "ObsCanvas.h"

#include <obs.h>

#include <cstdio>

bool resetObsCanvas(const ObsCanvas& canvas) {
    obs_video_info video = {};
    video.graphics_module = "libobs-opengl";
    video.fps_num = canvas.fpsNum;
    video.fps_den = canvas.fpsDen;
    // Base and output sizes are the same, so OBS outputs frames at the canvas's own size.
    video.base_width = video.output_width = canvas.width;
    video.base_height = video.output_height = canvas.height;
    video.output_format = VIDEO_FORMAT_NV12;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = OBS_SCALE_BICUBIC;
    video.gpu_conversion = true;
    // Any result other than OBS_VIDEO_SUCCESS counts as failure, and the caller gets only false.
    if (obs_reset_video(&video) != OBS_VIDEO_SUCCESS) {
        std::fprintf(stderr,
                     "bench_obs_scene: OBS cannot make a %ux%u canvas at %u/%u frames a second\n",
                     canvas.width, canvas.height, canvas.fpsNum, canvas.fpsDen);
        return false;
    }
    return true;
}
