#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace velnor {

// What a fragmented MPEG-4 file holds up to its last whole fragment. A recording is written
// as one fragment a second, so when the writer dies only the fragment it was writing is lost.
struct Mp4Fragments {
    std::int64_t durationMs = 0;  // the audio of the whole fragments
    std::int64_t wholeBytes = 0;  // where the last whole fragment (or trailing index) ends
    std::int64_t fileBytes = 0;
};

// Reads the boxes of `path`; nothing when it is no fragmented MPEG-4 file or cannot be read.
// Sizes read from the file are checked against it, so a damaged or hostile file only ends
// the reading. Any thread.
std::optional<Mp4Fragments> readMp4Fragments(const QString& path);

// Makes a fragmented file whose writer never finished it play and seek to its end: cuts what
// follows the last whole fragment and writes the length of the whole ones into the header
// field where a finished file keeps it (the players take the length from there, and without
// it gstreamer stops at the first fragment and cannot seek past it). Returns the length in
// ms; nothing when the file is no fragmented MPEG-4 file or cannot be changed. Any thread.
std::optional<std::int64_t> repairMp4Fragments(const QString& path);

}  // namespace velnor
