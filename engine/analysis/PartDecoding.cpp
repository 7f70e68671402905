/*
 * Turns the part records of an analysis into lanes of notes measured in beats. One context is
 * prepared per run and then only read; each record's step picks a note source, shifts the notes by
 * the lead-in, quantizes them in seconds, converts them to beats and sorts its lane. The steps run
 * in parallel only when no two records can write the same lane, and their exceptions are held back
 * until every thread has been joined.
 */
#include "engine/analysis/PartDecoding.h"

#include "engine/analysis/C11Decoding.h"
#include "engine/analysis/Quantize.h"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>

namespace nurvo
{
namespace
{

// Settings arrive from the host and UI; a NaN counts as the low end.
float clampUnit(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }

std::vector<NoteEvent> chooseNotes(const DecodingContext& context, const PartAnalysis& part, bool fromSingle)
{
    if (fromSingle)
    {
        // The nanosecond of slack keeps notes whose length equals the minimum but computes a hair
        // short: for 50 ms the bound is 0.049999999 s, so a note from 0.3 to 0.35 passes. A
        // negative or NaN minimum counts as 0.
        const double minimum = (context.minLengthMs > 0.0f ? context.minLengthMs : 0.0f) / 1000.0 - 0.000000001;
        std::vector<NoteEvent> kept;
        for (const auto& note : *context.singleNotes)
            if (note.end - note.start >= minimum)
                kept.push_back(note);
        return kept;
    }
    if (context.analysis->model == 1)
        return decodeC11Part(part.c11, clampUnit(context.sensitivity), clampUnit(context.hold), context.minLengthMs);
    return decodeNotes(static_cast<std::int32_t>(part.frames), part.note, part.onset, context.thresholds);
}

// Records that share a part id can append to one lane here because they run one after another. The
// first exception ends the loop and reaches the caller directly.
void runSequentially(const DecodingContext& context, Lanes& lanes, bool vocalsOnly)
{
    for (const auto& part : context.analysis->parts)
        if (!vocalsOnly || part.partId == 0)
            decodePart(context, part, lanes);
}

} // namespace

std::int32_t quantizeModeFor(std::int32_t choice)
{
    static constexpr std::int32_t modes[quantizeModeCount] = {0, 1, 2, 3, 4, 5, 6};
    return modes[std::clamp(choice, 0, quantizeModeCount - 1)];
}

// The context borrows the analysis and the single notes by pointer, so both must outlive every
// step that uses it.
DecodingContext makeDecodingContext(const Analysis& analysis, float sensitivity, float minLengthMs,
                                    std::int32_t quantizeMode, double bpm, double leadBeats,
                                    const NoteThresholds& operatingPoint, float hold,
                                    const std::vector<NoteEvent>* singleNotes)
{
    DecodingContext context;
    context.analysis = &analysis;
    context.singleNotes = singleNotes;
    context.minLengthMs = minLengthMs;
    context.sensitivity = sensitivity;
    context.hold = hold;
    context.thresholds = decodeParams(clampUnit(sensitivity), minLengthMs, operatingPoint);
    // Zero, negative and NaN tempos all fail this comparison and become 120, so the division by
    // beatsPerSecond below has a positive divisor.
    context.bpm = bpm > 0.0 ? bpm : 120.0;
    context.quantizeMode = quantizeMode;
    context.beatsPerSecond = context.bpm / 60.0;
    // At 120 bpm there are 2 beats per second, so a lead-in of 4 beats becomes 2 seconds.
    context.leadSeconds = (leadBeats > 0.0 ? leadBeats : 0.0) / context.beatsPerSecond;
    return context;
}

void decodePart(const DecodingContext& context, const PartAnalysis& part, Lanes& lanes)
{
    if (part.partId > 2)
        return;
    auto& lane = lanes[part.partId];
    lane.tracked = context.singleNotes != nullptr && part.partId == 0;
    if (part.silent)
    {
        lane.status = LaneStatus::Silent;
        return;
    }

    auto notes = chooseNotes(context, part, lane.tracked);
    // The lead-in is added before quantizing, so quantize gets positions on the editor's timeline
    // rather than in the audio.
    for (auto& note : notes)
    {
        note.start += context.leadSeconds;
        note.end += context.leadSeconds;
    }
    quantize(notes, context.bpm, context.quantizeMode);

    lane.status = LaneStatus::Done;
    // Notes are appended, since an earlier record with the same part id may already have filled
    // this lane; the sort below then orders both sets together.
    lane.notes.reserve(lane.notes.size() + notes.size());
    for (const auto& note : notes)
        lane.notes.push_back({note.start * context.beatsPerSecond, (note.end - note.start) * context.beatsPerSecond,
                              note.pitch, note.value, true, false});
    // The decoders need not return notes in time order. Chords are ordered by pitch, and notes
    // equal in both keep the order they arrived in.
    std::stable_sort(lane.notes.begin(), lane.notes.end(), [](const Note& a, const Note& b) {
        return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
    });
}

Lanes decodePartsWith(const DecodingContext& context, std::int32_t vocalsOnly, const ThreadStarter& startPart)
{
    auto lanes = makeLanes();
    const auto& parts = context.analysis->parts;
    const bool distinct = parts[0].partId != parts[1].partId && parts[0].partId != parts[2].partId
                          && parts[1].partId != parts[2].partId;
    if (vocalsOnly == 1 || !distinct)
    {
        runSequentially(context, lanes, vocalsOnly == 1);
        return lanes;
    }

    // Distinct ids: every step writes its own lane, so the steps can run at once.
    std::array<std::exception_ptr, 3> errors;
    // An exception leaving a thread's function would terminate the process, so each step stores
    // its own in the slot of its record; separate slots need no lock.
    auto step = [&](std::size_t record) {
        try
        {
            decodePart(context, parts[record], lanes);
        }
        catch (...)
        {
            errors[record] = std::current_exception();
        }
    };

    // A refused thread start must not leave a joinable thread behind: the records whose thread did not start
    // are decoded on the caller instead.
    std::array<std::optional<std::thread>, 2> threads;
    for (std::size_t record = 0; record < threads.size(); ++record)
    {
        try
        {
            threads[record].emplace(startPart([&step, record] { step(record); }));
        }
        catch (...)
        {
            // After one refusal no further start is tried. If record 0 is refused, both slots stay
            // empty and the caller decodes all three records; if only record 1 is, the caller
            // decodes 1 and 2.
            break;
        }
    }
    for (std::size_t record = 0; record < 3; ++record)
        if (record == 2 || !threads[record])
            step(record);
    // The threads use step, lanes and errors by reference, so they must end before the errors are
    // read or this function returns.
    for (auto& thread : threads)
        if (thread && thread->joinable())
            thread->join();

    for (const auto& error : errors)
        if (error)
            std::rethrow_exception(error);
    return lanes;
}

Lanes decodeParts(const Analysis& analysis, float sensitivity, float minLengthMs, std::int32_t quantizeMode,
                  double bpm, double leadBeats, const NoteThresholds& operatingPoint, float hold,
                  const std::vector<NoteEvent>* singleNotes, std::int32_t vocalsOnly)
{
    const auto context = makeDecodingContext(analysis, sensitivity, minLengthMs, quantizeMode, bpm, leadBeats,
                                             operatingPoint, hold, singleNotes);
    return decodePartsWith(context, vocalsOnly, startThread);
}

} // namespace nurvo
