#include "x264_recording.h"

std::string MakeX264Recording(const kavtest::TempDir& dir, const SX264Recording& s) {
    const std::string mp4 = dir.File(std::string(s.name) + ".mp4");
    const std::string path = dir.File(std::string(s.name) + ".kav");
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    std::string out;
    const std::string encode =
        "ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=" + size + ":rate=25 -t " +
        std::to_string(s.seconds) + " -c:v libx264 -preset veryfast -bf 0 -g " +
        std::to_string(s.keyint) +
        (*s.x264 ? std::string(" -x264-params ") + s.x264 : std::string()) + " -pix_fmt yuv420p " +
        kavtest::ShellQuote(mp4) + " 2>&1";
    const std::string mux = kavtest::ShellQuote(kavtest::BinDir() + "/kavmux") + " --no-audio -y " +
                            kavtest::ShellQuote(mp4) + " " + kavtest::ShellQuote(path) + " 2>&1";
    return kavtest::RunCommand(encode, &out) == 0 && kavtest::RunCommand(mux, &out) == 0 ? path
                                                                                         : "";
}
