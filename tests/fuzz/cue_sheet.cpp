// Cue sheets beside two track files (a data track holding a small ISO 9660
// image and an audio track): parsed, resolved as the chosen disc, and
// mounted.
#include <string>

#include "fuzz_disc.h"
#include "fuzz_target.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_path.h"

namespace {

// The track files do not depend on the input, so they are written once per process and only
// disc.cue changes from run to run. The sheets refer to them by name, so renaming one here means
// changing the seeds as well.
void track_files_once() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::vector<uint8_t> data = fuzz::small_bin();
    const std::vector<uint8_t> audio(20 * 2352, 0x11);
    fuzz::write_scratch("Data Track.bin", data.data(), data.size());
    fuzz::write_scratch("audio.bin", audio.data(), audio.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    track_files_once();
    const std::string cue = fuzz::write_scratch("disc.cue", data, size);
    // The two accessors and the path lookups run whatever the parser made of the sheet, so they
    // must cope with one that has no tracks or files.
    const QuorvaneV4::CueSheet sheet = QuorvaneV4::parse_cue_sheet(cue);
    sheet.usable();
    sheet.data_file_index();
    QuorvaneV4::resolve_disc_path(cue);
    QuorvaneV4::resolve_disc_path(fuzz::scratch_dir() + "/audio.bin");  // finds the sheet that owns it
    fuzz::exercise_disc(cue);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // The sheet says AUDIO.BIN while the file on disk is audio.bin, so the lookup meets a
    // difference in case.
    sink("two_tracks.cue", fuzz::bytes_of("FILE \"Data Track.bin\" BINARY\n"
                                          "  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                          "FILE \"AUDIO.BIN\" BINARY\n"
                                          "  TRACK 02 AUDIO\n    PREGAP 00:02:00\n"
                                          "    INDEX 00 00:00:00\n    INDEX 01 00:00:05\n"));
    // Covers an unquoted name with an escaped space, lower-case keywords, one-digit fields and a
    // title containing the word FILE. Track 2 starts at 0:10:0, which is sector 750, far beyond
    // the 24 sectors of the data file.
    sink("one_file.cue", fuzz::bytes_of("REM a comment\r\nTITLE \"FILE game\"\r\nFILE data\\ track.bin binary\r\n"
                                        "  TRACK 1 MODE2/2352\r\n    INDEX 1 0:0:0\r\n"
                                        "  TRACK 2 AUDIO\r\n    INDEX 1 0:10:0\r\n"));
    // The literal is split after the byte order mark because F is a hex digit: joined up, the \xBF
    // escape would swallow the F of FILE.
    sink("byte_order_mark.cue", fuzz::bytes_of("\xEF\xBB\xBF" "FILE \"Data Track.bin\" BINARY\r\n"
                                                "  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n"));
    // Neither named file is ever written, so this seed takes the path for absent tracks.
    sink("missing.cue", fuzz::bytes_of("FILE \"gone.bin\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                       "FILE \"song.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"));
}
