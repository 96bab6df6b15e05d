// media_copy: a media file through the media library with nothing filtered:
// decoded, every frame taken to the planar frames the engine filters and
// back, encoded; the other streams copied. It checks the library's
// timestamps, streams and metadata apart from the filter.
//
// usage: media_copy [--codec NAME] [--codec-opt K=V]... [--pix-fmt FMT]
//                   [--no-audio] [--verbose] [-y] INPUT OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/frames.h"
#include "media/copied_streams.h"
#include "media/fd_io.h"
#include "media/frame_bridge.h"
#include "media/media_error.h"
#include "media/media_reader.h"
#include "media/media_writer.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace {

int Copy(int argc, char** argv) {
    media::ReaderOptions reading;
    media::WriterOptions writing;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (arg == "--codec") {
            writing.codec = value();
        } else if (arg == "--codec-opt") {
            const std::string pair = value();
            writing.codec_options.emplace_back(pair.substr(0, pair.find('=')),
                                               pair.substr(pair.find('=') + 1));
        } else if (arg == "--pix-fmt") {
            reading.pix_fmt = av_get_pix_fmt(value().c_str());
        } else if (arg == "--no-audio") {
            reading.copy_audio = false;
        } else if (arg == "-y") {
            // OUTPUT is replaced anyway, as the command's -y replaces it.
        } else if (arg == "--verbose") {
            // libav's errors are shown anyway, as the command's --verbose shows them.
        } else {
            files.push_back(arg);
        }
    }
    if (files.size() != 2) {
        std::fputs("usage: media_copy [OPTIONS] INPUT OUTPUT\n", stderr);
        return 2;
    }
    media::MediaReader reader(files[0], "\"" + files[0] + "\"", reading);
    media::MediaWriter writer(files[1], "\"" + files[1] + "\"", reader, writing);
    const int fd = open(files[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw media::MediaError("cannot open " + files[1] + ": " + std::strerror(errno));
    media::FdIo io(fd, "\"" + files[1] + "\"");
    media::CopiedStreams copied(files[0], reader, writer);
    writer.Start(io);

    const convert::PlanarFormat format = reader.video().planar();
    std::vector<uint8_t> bytes(format.frame_bytes());
    const convert::Planes planes = convert::ContiguousPlanes(bytes.data(), format);
    media::FrameBridge bridge(convert::ConvertKernelsFor(kestrova::kHighestCpuLevel));
    while (const AVFrame* frame = reader.Next()) {
        bridge.ToPlanes(*frame, reader.video().layout, format, planes);
        writer.WriteVideo(*frame, format, planes);
        if (frame->pts != AV_NOPTS_VALUE) copied.WriteUntil(frame->pts, reader.video().time_base);
    }
    copied.WriteRest();
    writer.Finish();
    close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    try {
        return Copy(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "media_copy: %s\n", error.what());
        return 1;
    }
}
