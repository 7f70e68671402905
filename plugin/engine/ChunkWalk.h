#pragma once

// Our own walk over the chunks of a WAV (RIFF, RF64) or AIFF (AIFF, AIFC) file, made before libsndfile
// sees it: a chunk size that wraps or points past the file has sent the library's parsers into loops
// that never return, so such a file is refused here, where every step is bounded.
namespace nurvo::audio
{

// True when every chunk of the file at the descriptor (a regular file) lies inside the file: the
// top-level chunks, the sub-chunks of every LIST, and RF64's 64-bit sizes. Only the audio data chunk may
// run past the end (a recording cut short); the walk ends where the library's parser ends, at an
// unprintable chunk name on a four-byte boundary or an ID3v1 trailer. False for anything else, including
// a file that is neither container.
bool chunksFitFile(int descriptor);

} // namespace nurvo::audio
