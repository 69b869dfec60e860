// Reads recorded video files back with Debian's ffprobe and ffmpeg: the stream's codec, size,
// frame count and rate, and a decoded frame as RGB.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace tessaro_test {

// Output of a command (its standard output only); empty when it could not run.
inline std::string RunCommand(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// key=value lines of the first video stream: codec_name, width, height, nb_read_frames,
// r_frame_rate; empty when ffprobe refuses the file.
inline std::map<std::string, std::string> ProbeVideo(const std::string& path) {
    const std::string text = RunCommand(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_name,width,height,nb_read_frames,r_frame_rate -of "
        "default=noprint_wrappers=1 '" +
        path + "' 2>/dev/null");
    std::map<std::string, std::string> m;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        const std::string line = text.substr(pos, end == std::string::npos ? end : end - pos);
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            m[line.substr(0, eq)] = line.substr(eq + 1);
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return m;
}

// Frame index of the file decoded to packed RGB (width x height x 3 bytes), or empty.
inline std::vector<uint8_t> DecodeFrameRgb(const std::string& path, int index) {
    const std::string raw =
        RunCommand("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(index) +
                   ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    return {raw.begin(), raw.end()};
}

}  // namespace tessaro_test
