#pragma once

#include "platform/audio.h"

#include <memory>

namespace velnor {

// Whether the pipeline's elements (the AAC encoder above all) are installed.
bool captureEncodesAac();

// A recorder that reads the microphone itself (QAudioSource) and feeds what it reads, counted
// by the sample, to a GStreamer encoding pipeline of its own (AAC in fragmented MPEG-4, so that
// repairMp4Fragments makes the file of a killed recording whole). Measured with Qt 6.4's
// gstreamer recorder under load: the first audio came 1-3 s after record() and one recording
// in four or five got none at all; read this way the audio starts with the start, and the
// position is what the file holds.
std::unique_ptr<AudioRecorder> createCaptureRecorder();

}  // namespace velnor
