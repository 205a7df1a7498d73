#pragma once
// The decoding streams of the resampler module (audio/unAudioCodecModule.h):
// files whose samples are 16-bit integers already, so that FFmpeg's resampler
// is all they need.
#include "audio/unAudioCodecModule.h"

// Headerless PCM (OpenRaw) and plain 16-bit PCM WAV files (Open).
TAudioDecoderEngine *NewRawPcmDecoder();
// FLAC files of 4 to 24 bits through libFLAC (Open). It cannot seek, and it fails a
// Read at the first damaged frame: TAudioDecoder then hands the file to
// FFmpeg (see there).
TAudioDecoderEngine *NewFlacDecoder();
