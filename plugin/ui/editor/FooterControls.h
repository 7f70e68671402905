#pragma once

namespace nurvo::ui
{

// The mixer's rows: Audio, Vocals, Music, Bass.
inline constexpr const char* volumeIds[4] = {"volumeAudio", "volumeVocals", "volumeMusic", "volumeBass"};
inline constexpr const char* muteIds[4] = {"muteAudio", "muteVocals", "muteMusic", "muteBass"};
inline constexpr const char* soloIds[4] = {"soloAudio", "soloVocals", "soloMusic", "soloBass"};

// The gaps of the footer row: a between Sensitivity and Hold, o around AUTO (Tempo to AUTO and AUTO to
// FOLLOW HOST), m between the others. `free` is what the controls leave of the row's 952 units.
struct FooterGaps
{
    float a = 22.0f;
    float o = 22.0f;
    float m = 22.0f;
};

// Without Hold the seven gaps are equal, at most 22. With Hold the first gap gives way first, then the five
// plain ones; below 92 units every gap shrinks alike.
FooterGaps footerGaps(float free, bool withHold);

} // namespace nurvo::ui
