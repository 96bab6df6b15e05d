// Frame ranges, per-frame statistics and the small conventions of the
// command: -n and -y, the note on progressive streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "cli/preview/write_preview.h"
#include "tests/support/command.h"
#include "tests/support/frames.h"
#include "tests/support/y4m_files.h"

namespace {

using testing::HasSubstr;
using testing_support::Cli;
using testing_support::Image;
using testing_support::ReadFile;
using testing_support::Result;
using testing_support::WriteFile;

// Tests below also write this count out in full: the message "has 13 frames", the last frame 12 in
// a range, and a part running from 10 to the end. Change them together with it.
constexpr int kFrames = 13;

// The same arguments have to give the same bytes on each call, since tests call this again to get
// the input's header or frames instead of reading in.y4m back.
std::string WovenStream(const std::string& header_extra = "") {
    std::vector<Image> images;
    for (int n = 0; n < kFrames; ++n)
        images.push_back(testing_support::WovenImage(96, 48, n));
    return testing_support::Y4mStream(images, header_extra);
}

// The header line and the FRAME records of a stream.
struct Records {
    std::string header;
    std::vector<std::string> frames;
};

// Cuts by size and not by searching for "FRAME", which could also occur in pixel data. It
// therefore suits 96x48 streams of two bytes per pixel whose FRAME lines carry no parameters.
Records Split(const std::string& stream) {
    Records records;
    // In a stream without a newline, npos + 1 wraps to 0: the header comes out empty and the
    // cutting starts at the first byte.
    const size_t header_end = stream.find('\n') + 1;
    records.header = stream.substr(0, header_end);
    // 6 + 9216 = 9222 bytes per record, so the 13 frames take 119886 bytes after the header.
    const size_t record_bytes = 6 + 96 * 48 * 2;  // "FRAME\n" and the planes
    // substr shortens the last record when the stream is cut off, so a partial frame still counts
    // in frames.size() but differs from a full one when compared.
    for (size_t at = header_end; at < stream.size(); at += record_bytes)
        records.frames.push_back(stream.substr(at, record_bytes));
    return records;
}

// Ranges filtered on their own and joined (one header, then each part's
// FRAME records) give the whole run, byte for byte, whatever the threads.
TEST_F(Cli, RangesJoinedGiveTheWholeRun) {
    WriteFile(Path("in.y4m"), WovenStream());
    ASSERT_EQ(Kestrova({"--quiet", Path("in.y4m"), Path("whole.y4m")}).status, 0);
    const Records whole = Split(ReadFile(Path("whole.y4m")));
    ASSERT_EQ(whole.frames.size(), size_t(kFrames));

    for (const char* threads : {"1", "3"}) {
        std::string joined = whole.header;
        for (const auto& [start, end] :
             {std::pair{"0", "4"}, std::pair{"5", "9"}, std::pair{"10", ""}}) {
            std::vector<std::string> args = {"--quiet", "-y", "-t", threads, "--start", start};
            if (*end) args.insert(args.end(), {"-e", end});
            args.insert(args.end(), {Path("in.y4m"), Path("part.y4m")});
            ASSERT_EQ(Kestrova(args).status, 0) << start;
            const Records part = Split(ReadFile(Path("part.y4m")));
            EXPECT_EQ(part.header, whole.header);
            for (const std::string& frame : part.frames)
                joined += frame;
        }
        EXPECT_TRUE(joined == ReadFile(Path("whole.y4m"))) << threads << " threads";
    }

    // One frame alone is that frame of the whole run.
    ASSERT_EQ(Kestrova({"-s", "6", "-e", "6", Path("in.y4m"), Path("one.y4m")}).status, 0);
    EXPECT_TRUE(ReadFile(Path("one.y4m")) == whole.header + whole.frames[6]);
}

TEST_F(Cli, RangePastTheEndWritesTheHeaderAndSaysSo) {
    WriteFile(Path("in.y4m"), WovenStream());
    // The last frame is 12, so 20 lies past the end. That counts as a success with a note, and
    // OUTPUT is still a valid stream of no frames.
    const Result result = Kestrova({"--start", "20", Path("in.y4m"), Path("out.y4m")});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(
        result.err,
        HasSubstr("kestrova: the stream has 13 frames, so --start 20 leaves none to write\n"));
    EXPECT_EQ(ReadFile(Path("out.y4m")), Split(WovenStream()).header);
}

// One line per frame written: its number in the stream, its time at the
// stream's rate, the macropixels selected and changed and the share changed,
// summing to what the closing line gives; the same as JSON Lines.
TEST_F(Cli, StatsGiveEachFrameWritten) {
    WriteFile(Path("in.y4m"), WovenStream());
    const Result result = Kestrova({"--progress", "-s", "2", "-e", "8", "--stats", Path("s.csv"),
                                    Path("in.y4m"), Path("out.y4m")});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(ReadFile(Path("s.csv")));
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "frame,time,selected,changed,percent");
    const Records in = Split(WovenStream()), out = Split(ReadFile(Path("out.y4m")));
    int expected_frame = 2;
    long total = 0;
    std::string json_lines;
    for (; std::getline(lines, line); ++expected_frame) {
        int frame = 0;
        long selected = 0, changed = 0;
        double time = 0, percent = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d,%lf,%ld,%ld,%lf", &frame, &time, &selected,
                              &changed, &percent),
                  5)
            << line;
        EXPECT_EQ(frame, expected_frame);
        EXPECT_DOUBLE_EQ(time, frame / 25.0) << line;  // F25:1
        EXPECT_NEAR(percent, 100.0 * double(changed) / (48 * 48), 1e-3);
        EXPECT_EQ(changed > 0, in.frames[size_t(frame)] != out.frames[size_t(frame - 2)]) << line;
        EXPECT_GE(selected, changed) << line;
        total += changed;
        char json[160];
        std::snprintf(json, sizeof json,
                      "{\"frame\": %d, \"time\": %.6f, \"selected\": %ld, \"changed\": %ld, "
                      "\"percent\": %.4f}\n",
                      frame, time, selected, changed, percent);
        json_lines += json;
    }
    EXPECT_EQ(expected_frame, 9);
    char share[32];
    std::snprintf(share, sizeof share, "; %.2f%% of macropixels changed",
                  100.0 * double(total) / (7 * 48 * 48));
    EXPECT_THAT(result.err, HasSubstr(share));

    // A name ending in .jsonl, in any case, gets JSON Lines.
    ASSERT_EQ(Kestrova({"--quiet", "-y", "-s", "2", "-e", "8", "--stats", Path("s.JSONL"),
                        Path("in.y4m"), Path("out.y4m")})
                  .status,
              0);
    EXPECT_EQ(ReadFile(Path("s.JSONL")), json_lines);

    // Check mode's share is of the selected; "-" is standard output.
    ASSERT_EQ(Kestrova({"--quiet", "--checkmode", "--stats", "-", Path("in.y4m"), Path("c.y4m")},
                       "/dev/null", Path("stdout.csv"))
                  .status,
              0);
    std::istringstream check(ReadFile(Path("stdout.csv")));
    std::getline(check, line);
    ASSERT_TRUE(std::getline(check, line));
    long selected = 0, changed = 0;
    double time = 0, percent = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "0,%lf,%ld,%ld,%lf", &time, &selected, &changed, &percent),
              4)
        << line;
    EXPECT_NEAR(percent, 100.0 * double(selected) / (48 * 48), 1e-3) << line;
}

// Ranges at the ends of what the options take, from a file (whose frames
// are counted ahead) and from a pipe (whose are not): no arithmetic on them
// may overflow (the sanitizer build checks), and each writes what it says.
TEST_F(Cli, RangeExtremesWriteWhatTheySay) {
    const std::string stream = WovenStream();
    WriteFile(Path("in.y4m"), stream);
    const Records whole = [&] {
        EXPECT_EQ(Kestrova({"--quiet", Path("in.y4m"), Path("whole.y4m")}).status, 0);
        return Split(ReadFile(Path("whole.y4m")));
    }();
    const std::string max = "2147483647", below = "2147483646";
    struct Case {
        std::vector<std::string> range;
        int first, last;  // the frames written; none when first > last
    };
    const Case cases[] = {
        {{"-e", max}, 0, kFrames - 1},
        {{"-s", "0", "-e", max}, 0, kFrames - 1},
        {{"-s", "5", "-e", max}, 5, kFrames - 1},
        {{"-s", max}, 1, 0},
        {{"-s", below, "-e", max}, 1, 0},
        {{"-s", max, "-e", max}, 1, 0},
        {{"-t", "3", "-s", "12", "-e", max}, 12, kFrames - 1},
        // Times count at the header's 25 frames a second: from the first
        // frame shown at the start on, to the last shown before the end.
        {{"-s", "0.2s", "-e", "0:00.4"}, 5, 9},
        {{"-s", "0.19s"}, 5, kFrames - 1},
        {{"-e", "0.41s"}, 0, 10},
        {{"-s", "0.2s", "-e", "10"}, 5, 10},
        {{"-s", "1:00"}, 1, 0},
    };
    const std::string cli = std::string("'") + KESTROVA_CLI_PATH + "' -y --progress ";
    for (const Case& c : cases) {
        std::string range;
        for (const std::string& arg : c.range)
            range += arg + " ";
        std::string expected = whole.header;
        for (int n = c.first; n <= c.last; ++n)
            expected += whole.frames[size_t(n)];
        for (const char* input :
             {"in.y4m out.y4m", "- out.y4m < in.y4m", "- out.y4m < <(cat in.y4m)"}) {
            const std::string command = cli + range + input;
            const Result result = Shell(command);
            EXPECT_EQ(result.status, 0) << command << ": " << result.err;
            EXPECT_TRUE(ReadFile(Path("out.y4m")) == expected) << command;
        }
    }
    if (!cli::PreviewBuilt()) return;
    const Result preview = Kestrova({"--preview", Path("p.png"), "--frame", max, Path("in.y4m")});
    EXPECT_EQ(preview.status, 2);
    EXPECT_EQ(preview.err,
              "kestrova: --frame " + max + " is past the end of the stream, which has 13 frames\n");
}

// A time needs the stream's rate: a stream that says none (F0:0) is refused
// one, naming it; and an end time not after the start time is bad usage.
TEST_F(Cli, TimesNeedARate) {
    WriteFile(Path("in.y4m"), WovenStream());
    std::string unknown = ReadFile(Path("in.y4m"));
    unknown.replace(unknown.find("F25:1"), 5, "F0:0");
    WriteFile(Path("unknown.y4m"), unknown);
    const Result rate = Kestrova({"--quiet", "-s", "2s", Path("unknown.y4m"), Path("out.y4m")});
    EXPECT_EQ(rate.status, 2);
    EXPECT_THAT(rate.err, HasSubstr("kestrova: --start 2s needs a frame rate, and the stream says "
                                    "none (F0:0): give a frame number\n"));
    const Result order =
        Kestrova({"--quiet", "-s", "1:00", "-e", "30s", Path("in.y4m"), Path("out.y4m")});
    EXPECT_EQ(order.status, 2);
    EXPECT_THAT(order.err, HasSubstr("kestrova: --end 30s is not after --start 60s\n"));
    EXPECT_FALSE(std::filesystem::exists(Path("out.y4m")));
}

TEST_F(Cli, StatsAreRefusedWhereTheyWouldCollide) {
    WriteFile(Path("in.y4m"), WovenStream());
    std::filesystem::create_symlink("out.y4m", Path("link.csv"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--stats", "-", Path("in.y4m"), "-"},
         "--stats - needs OUTPUT to be a file: both would go to standard output"},
        {{"--stats", Path("in.y4m"), Path("in.y4m"), Path("out.y4m")},
         "--stats \"" + Path("in.y4m").string() + "\" is the same file as INPUT"},
        {{"--stats", Path("out.y4m"), Path("in.y4m"), Path("out.y4m")},
         "--stats \"" + Path("out.y4m").string() + "\" is the same file as OUTPUT"},
        {{"--stats", dir_ / "." / "out.y4m", Path("in.y4m"), Path("out.y4m")},
         "--stats \"" + (dir_ / "." / "out.y4m").string() + "\" is the same file as OUTPUT"},
        {{"--stats", Path("link.csv"), Path("in.y4m"), Path("out.y4m")},
         "--stats \"" + Path("link.csv").string() + "\" is the same file as OUTPUT"},
        {{"-s", "5", "-e", "4", Path("in.y4m"), Path("out.y4m")}, "--end 4 is before --start 5"},
        {{"--start", "-1", Path("in.y4m"), Path("out.y4m")},
         "--start needs a frame number of 0 or more or a time (75s, 1:02.5), not \"-1\""},
    };
    for (const Case& c : cases) {
        const Result result = Kestrova(c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_THAT(result.err, HasSubstr("kestrova: " + c.message + "\n"));
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.y4m", "link.csv"}));

    // Standard output by other names, into a pipe; and a hard link. A
    // device such as /dev/null takes both.
    const std::string cli = std::string("'") + KESTROVA_CLI_PATH + "' --quiet -y ";
    WriteFile(Path("old.y4m"), "an earlier result");
    std::filesystem::create_hard_link(Path("old.y4m"), Path("hard.csv"));
    for (const std::string& command :
         {cli + "--stats /dev/stdout in.y4m - | cat > piped.y4m",
          cli + "--stats /dev/fd/1 in.y4m /dev/stdout | cat > piped.y4m",
          cli + "--stats hard.csv in.y4m old.y4m"}) {
        const Result result = Shell(command);
        EXPECT_EQ(result.status, 2) << command;
        EXPECT_THAT(result.err, HasSubstr("is the same file as OUTPUT")) << command;
    }
    EXPECT_EQ(ReadFile(Path("old.y4m")), "an earlier result");
    EXPECT_EQ(Shell(cli + "--stats /dev/null in.y4m /dev/null").status, 0);
}

TEST_F(Cli, MinusNKeepsAnExistingOutputAndMinusYReplacesIt) {
    WriteFile(Path("in.y4m"), WovenStream());
    WriteFile(Path("out.y4m"), "an earlier result");
    const Result kept = Kestrova({"-n", Path("in.y4m"), Path("out.y4m")});
    EXPECT_EQ(kept.status, 2);
    EXPECT_EQ(kept.err,
              "kestrova: OUTPUT \"" + Path("out.y4m").string() + "\" exists, and -n keeps it\n");
    EXPECT_EQ(ReadFile(Path("out.y4m")), "an earlier result");

    // With no file at the name, -n writes as usual. The result serves as the reference for what -y
    // must put in place of the old file.
    EXPECT_EQ(Kestrova({"-n", "--quiet", Path("in.y4m"), Path("new.y4m")}).status, 0);
    EXPECT_EQ(Kestrova({"-y", "--quiet", Path("in.y4m"), Path("out.y4m")}).status, 0);
    EXPECT_EQ(ReadFile(Path("out.y4m")), ReadFile(Path("new.y4m")));
}

// An existing regular file the run would replace is replaced only when the
// user says so: asked on a terminal as ffmpeg asks, refused without one
// (and with standard input as INPUT, which the answer cannot come from);
// -y replaces it without asking. Devices, FIFOs, links to them and "-" are
// written as they are.
TEST_F(Cli, ExistingFilesAreReplacedOnlyWhenTheUserSaysSo) {
    WriteFile(Path("in.y4m"), WovenStream());
    struct Case {
        std::string what, name;
        std::vector<std::string> args;  // the run, without -y
    };
    std::vector<Case> cases = {
        {"OUTPUT", "out.y4m", {Path("in.y4m"), Path("out.y4m")}},
        {"--stats", "s.csv", {"--stats", Path("s.csv"), Path("in.y4m"), Path("new.y4m")}},
        {"--sample", "sample.y4m", {"--sample", Path("sample.y4m")}},
    };
    if (cli::PreviewBuilt())
        cases.push_back({"--preview", "p.png", {"--preview", Path("p.png"), Path("in.y4m")}});
    for (const Case& c : cases) {
        WriteFile(Path(c.name), "an earlier result");
        const Result refused = Kestrova(c.args);
        EXPECT_EQ(refused.status, 2) << c.what;
        EXPECT_EQ(refused.err, "kestrova: " + c.what + " \"" + Path(c.name).string() +
                                   "\" exists: -y replaces it (kestrova asks first only on a "
                                   "terminal)\n");
        EXPECT_TRUE(ReadFile(Path(c.name)) == "an earlier result") << c.what;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"-y", "--quiet"});
        EXPECT_EQ(Kestrova(args).status, 0) << c.what;
        EXPECT_TRUE(ReadFile(Path(c.name)) != "an earlier result") << c.what;
        std::filesystem::remove(Path("new.y4m"));
    }

    // On a terminal (script's), the answer decides.
    if (Shell("command -v script").status != 0) GTEST_SKIP() << "no script(1) for a terminal";
    const std::string cli = std::string("'") + KESTROVA_CLI_PATH + "' --quiet ";
    struct Answer {
        const char* typed;
        int status;
        bool replaced;
    };
    for (const Answer& a : {Answer{"y", 0, true}, Answer{"yes", 0, true}, Answer{"n", 2, false},
                            Answer{"", 2, false}}) {
        WriteFile(Path("out.y4m"), "an earlier result");
        const Result result =
            Shell("printf '%s\\n' '" + std::string(a.typed) + "' | script -qec \"" + cli +
                  "in.y4m out.y4m\" /dev/null > terminal.txt");
        const std::string terminal = ReadFile(Path("terminal.txt"));
        EXPECT_EQ(result.status, a.status) << a.typed << ": " << terminal;
        EXPECT_THAT(terminal, HasSubstr("File \"out.y4m\" exists. Overwrite? [y/N] "));
        if (!a.replaced) {
            EXPECT_THAT(terminal, HasSubstr("kestrova: OUTPUT \"out.y4m\" exists, and is not "
                                            "replaced"));
        }
        EXPECT_EQ(ReadFile(Path("out.y4m")) != "an earlier result", a.replaced) << a.typed;
    }
    // INPUT on standard input, the terminal: nothing to ask with.
    WriteFile(Path("out.y4m"), "an earlier result");
    const Result piped = Shell("script -qec \"" + cli + "- out.y4m\" /dev/null > terminal.txt");
    EXPECT_EQ(piped.status, 2);
    EXPECT_THAT(ReadFile(Path("terminal.txt")), HasSubstr("exists: -y replaces it"));
    EXPECT_EQ(ReadFile(Path("out.y4m")), "an earlier result");

    // Written as they are, without a terminal.
    ASSERT_EQ(Shell("mkfifo fifo.y4m && ln -s /dev/null null.y4m").status, 0);
    for (const char* output : {"/dev/null", "null.y4m", "-"}) {
        const Result result = Shell(cli + "in.y4m " + output + " > /dev/null");
        EXPECT_EQ(result.status, 0) << output << ": " << result.err;
    }
    const Result fifo = Shell("{ cat fifo.y4m > /dev/null & } && " + cli + "in.y4m fifo.y4m");
    EXPECT_EQ(fifo.status, 0) << fifo.err;
}

// A read-only file is not replaced without -y, as cp and ffmpeg will not
// write it; with -y it is, keeping its mode; -n keeps any file.
TEST_F(Cli, ReadOnlyFilesAreReplacedOnlyWithMinusY) {
    WriteFile(Path("in.y4m"), WovenStream());
    struct Case {
        std::string what, name;
        std::vector<std::string> args;  // the run, without -y or -n
    };
    // The name in a case is the file made read-only, and the arguments direct one output of the
    // run to it. The statistics case also writes new.y4m, a fresh OUTPUT.
    std::vector<Case> cases = {
        {"OUTPUT", "out.y4m", {Path("in.y4m"), Path("out.y4m")}},
        {"--stats", "s.csv", {"--stats", Path("s.csv"), Path("in.y4m"), Path("new.y4m")}},
        {"--sample", "sample.y4m", {"--sample", Path("sample.y4m")}},
    };
    if (cli::PreviewBuilt())
        cases.push_back({"--preview", "p.png", {"--preview", Path("p.png"), Path("in.y4m")}});
    for (const Case& c : cases) {
        const std::string described = c.what + " \"" + Path(c.name).string() + "\"";
        WriteFile(Path(c.name), "an earlier result");
        ASSERT_EQ(chmod(Path(c.name).c_str(), 0444), 0);
        const Result refused = Kestrova(c.args);
        EXPECT_EQ(refused.status, 2) << c.what;
        EXPECT_EQ(refused.err, "kestrova: " + described +
                                   " is read-only: kestrova will not replace it without -y\n");
        std::vector<std::string> args = c.args;
        // The option goes in front so that args[0] can be overwritten with -y for the last run;
        // giving neither is the refusal tested above.
        args.insert(args.begin(), "-n");
        const Result kept = Kestrova(args);
        EXPECT_EQ(kept.status, 2) << c.what;
        EXPECT_EQ(kept.err, "kestrova: " + described + " exists, and -n keeps it\n");
        EXPECT_TRUE(ReadFile(Path(c.name)) == "an earlier result") << c.what;

        args[0] = "-y";
        EXPECT_EQ(Kestrova(args).status, 0) << c.what;
        EXPECT_TRUE(ReadFile(Path(c.name)) != "an earlier result") << c.what;
        // The whole mode is compared, file type included, so the replacement must be a regular
        // file that is still read-only.
        EXPECT_EQ(testing_support::ModeOf(Path(c.name)), S_IFREG | 0444) << c.what;
        // Just the statistics case makes this file; remove() does nothing when it is absent. Left
        // in place, it would upset the count of files at the end.
        std::filesystem::remove(Path("new.y4m"));
    }
    // One file per case, plus in.y4m.
    EXPECT_EQ(Files().size(), cases.size() + 1) << "a temporary was left";
}

// With -n, a file that appears at OUTPUT's name during the run is kept, and
// the run fails.
TEST_F(Cli, MinusNKeepsAFileThatAppearsDuringTheRun) {
    const std::string stream = WovenStream();
    testing_support::FedRun run({"-n", "-", Path("out.y4m")});
    ASSERT_TRUE(run.Feed(stream.substr(0, stream.size() / 2)));
    // The input comes through a pipe, so the folder starts empty. Waiting here makes sure the run
    // has begun its output before the name is taken; a file placed sooner could be found at the
    // start, which is a different refusal.
    EXPECT_TRUE(testing_support::WaitFor([&] { return Files().size() == 1; }));  // the temporary
    WriteFile(Path("out.y4m"), "written meanwhile");
    ASSERT_TRUE(run.Feed(stream.substr(stream.size() / 2)));
    run.EndInput();
    EXPECT_EQ(run.WaitForEnd(10), 2);
    EXPECT_EQ(ReadFile(Path("out.y4m")), "written meanwhile");
    EXPECT_EQ(Files(), std::vector<std::string>{"out.y4m"});
}

// OUTPUT and the statistics are committed together or not at all: a
// failure of either, found before the renames, leaves both names as they
// were and no temporary behind.
TEST_F(Cli, OutputAndStatsAreCommittedTogether) {
    const std::string stream = WovenStream();
    WriteFile(Path("in.y4m"), stream);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        // Statistics to standard output, whose reader has gone.
        {"closed pipe", {"-y", "--stats", "-", "-", Path("out.y4m")}, 141},
        {"full device", {"-y", "--stats", "/dev/full", "-", Path("out.y4m")}, 1},
        {"-n, the statistics appear", {"-n", "--stats", Path("s.csv"), "-", Path("new.y4m")}, 2},
    };
    for (const Case& c : cases) {
        WriteFile(Path("out.y4m"), "an earlier result");
        int closed[2];
        ASSERT_EQ(pipe2(closed, O_CLOEXEC), 0);
        close(closed[0]);
        testing_support::FedRun run(c.args, closed[1]);
        close(closed[1]);
        ASSERT_TRUE(run.Feed(stream.substr(0, stream.size() / 2)));
        if (c.status == 2) {
            EXPECT_TRUE(testing_support::WaitFor([&] { return Files().size() == 4; }));
            WriteFile(Path("s.csv"), "written meanwhile");
        }
        ASSERT_TRUE(run.Feed(stream.substr(stream.size() / 2)));
        run.EndInput();
        EXPECT_EQ(run.WaitForEnd(10), c.status) << c.what;
        EXPECT_TRUE(ReadFile(Path("out.y4m")) == "an earlier result") << c.what;
        std::vector<std::string> expected = {"in.y4m", "out.y4m"};
        if (c.status == 2) expected.push_back("s.csv");
        EXPECT_EQ(Files(), expected) << c.what;
        if (c.status == 2) {
            EXPECT_EQ(ReadFile(Path("s.csv")), "written meanwhile");
        }
    }
}

TEST_F(Cli, ProgressiveStreamIsFilteredWithANote) {
    std::string stream = WovenStream();
    stream.replace(stream.find(" It "), 4, " Ip ");
    WriteFile(Path("in.y4m"), stream);
    const std::string note =
        "kestrova: the stream says its frames are progressive (Ip): they are filtered as usual\n";
    const Result result = Kestrova({Path("in.y4m"), Path("out.y4m")});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.err, testing::StartsWith(note));
    EXPECT_NE(ReadFile(Path("out.y4m")), stream);
    EXPECT_EQ(Kestrova({"--quiet", "-y", Path("in.y4m"), Path("out.y4m")}).err, "");
}

}  // namespace
